#pragma once
// The page command `running_browsers`: the image names of the supported browsers with a window
// open, as a JSON array of strings. The work runs on the runtime's blocking pool; `reply` is called
// there once it is done, so the caller's thread never waits on the accessibility service.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "guard/browser_windows.hpp"
#include "platform/runtime.hpp"

namespace wimbler {

using CommandReply = std::function<void(Result<nlohmann::json>)>;

void running_browsers(platform::Runtime& runtime, BrowserAccess& access, CommandReply reply);

}  // namespace wimbler
