#pragma once
// The tray icon's menu and tooltip. The menu is never edited in place: every visible change asks for a
// refresh, which builds the whole menu anew from a settings snapshot and the live state.

#include <string>

#include "platform/tray.hpp"
#include "shell/app.hpp"

namespace wimbler {

inline constexpr const char* kTrayId = "main";

// The eighteen rows, built fresh.
Result<platform::Menu> build_tray_menu(App& app);
// Event-loop thread: installs a fresh menu (the old one stays when building fails) and the tooltip.
void rebuild_tray(App& app);
// Any thread, with neither state mutex held: at once on the event-loop thread, else posted there.
void refresh_tray(App& app);
// A click on a menu item (event-loop thread).
void on_tray_menu_event(App& app, const std::string& id);

}  // namespace wimbler
