#pragma once
// The tray icon's menu and tooltip. The menu is never edited in place: every visible change asks for a
// refresh, which builds the whole menu anew from a settings snapshot and the live state.

#include <string>

#include "platform/tray.hpp"
#include "app/app.hpp"

namespace wimbler {

inline constexpr const char* kTrayId = "main";

// The eighteen rows, built fresh.
Result<platform::Menu> build_tray_menu(App& app);
// Event-loop thread: installs a fresh menu (the old one stays when building fails) and the tooltip.
// Callers elsewhere ask through refresh_tray (app/app.hpp).
void rebuild_tray(App& app);
// A click on one of the shell's own items (event-loop thread); false for an id it does not own.
bool on_shell_tray_item(App& app, const std::string& id);

}  // namespace wimbler
