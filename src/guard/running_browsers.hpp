#pragma once
// The reply of the page command `running_browsers`: the image names of the supported browsers with a
// window open, as a JSON array of strings. It waits on the accessibility service, so the command runs
// on the blocking pool (see guard_commands).

#include <nlohmann/json.hpp>

#include "guard/browser_windows.hpp"

namespace wimbler {

nlohmann::json running_browsers(BrowserAccess& access);

}  // namespace wimbler
