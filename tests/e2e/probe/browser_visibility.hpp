#pragma once
// Browsers whose windows are on screen but which the accessibility service does not show (on
// Linux: started before accessibility was turned on). The guard cannot see their tabs; the text
// tells the user what to do.

#include <optional>
#include <string>
#include <vector>

#include "guard/browser_windows.hpp"
#include "platform/input.hpp"

namespace wimbler {

// The browser's name as users know it ("Chromium", "Firefox"), from its image name.
std::string browser_display_name(std::string_view exe);

// "restart Chromium to let the guard see its tabs" (several: "restart Chromium and Firefox to let
// the guard see their tabs"), or none when every supported browser with a window on screen has a
// window on the accessibility service (`seen_pids`, from list_browser_windows). A browser that has
// just started and shows no tab yet is not reported: only one missing from the service altogether.
std::optional<std::string> unseen_browsers_text(const std::vector<std::uint32_t>& seen_pids,
                                                const std::vector<platform::ScreenWindow>& on_screen,
                                                BrowserAccess& access);

}  // namespace wimbler
