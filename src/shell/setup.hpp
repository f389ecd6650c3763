#pragma once
// The start-up sequence run once on the event-loop thread before any window exists: the data folder
// and the log, the settings loaded and written back, the shared state, the tray icon.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "shell/app.hpp"

namespace wimbler {

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// $XDG_DATA_HOME (else ~/.local/share) joined with the identifier; an error when neither is known.
Result<std::filesystem::path> data_folder(const EnvLookup& env);

Status setup_app(App& app);

// The tray's menu until the full menu exists: the version and "Quit".
platform::Menu basic_tray_menu(const App& app);
void on_tray_menu_event(App& app, const std::string& id);

}  // namespace wimbler
