/*
 * Hands out two string macros that the build must define.
 */
#include "datadragon/service.h"

namespace datadragon {

const char* ServiceURL() { return VARO_DATA_DRAGON_URL; }
const char* ServiceCAFile() { return VARO_DATA_DRAGON_CA_FILE; }

}  // namespace datadragon
