/*
 * Records one changed setting; repeating a call changes nothing, so both passes of GetChanges may
 * mark the same name.
 */
#include "gamesettings/helpers.h"

namespace gamesettings {

std::map<std::string, bool>& safeMapBoolAdd(ChangeSet& changes,
                                             const std::string& section,
                                             const std::string& name) {
  auto& set = changes[section];
  set[name] = true;
  return set;
}

}  // namespace gamesettings
