// Where the static-data service is: fixed when a program is built, from the
// CMake cache variables VARO_DATA_DRAGON_URL and VARO_DATA_DRAGON_CA_FILE.
// Each program compiles service.cpp with its own values, so that test and
// demo builds of varo can point it at a local stand-in.
#pragma once

namespace datadragon {

// The base address, ending with "/".
const char* ServiceURL();
// A PEM file of trusted certificates, or "" for the system's trust store.
const char* ServiceCAFile();

}  // namespace datadragon
