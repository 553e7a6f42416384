// Small helpers of the settings document.
#pragma once

#include <map>
#include <string>

#include "gamesettings/gamesettings.h"

namespace gamesettings {

// Adds `name` to the set of `section` in `changes`, creating the set when the
// section has none yet, and returns the set.
std::map<std::string, bool>& safeMapBoolAdd(ChangeSet& changes,
                                             const std::string& section,
                                             const std::string& name);

}  // namespace gamesettings
