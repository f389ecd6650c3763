#pragma once
// The start-up sequence, run once on the event-loop thread before any window exists: the data folder
// and the log, the settings loaded and written back at once, the shared state, the guard time carried
// over an update, the tray icon, the launch line and usage events, the first tray refresh and the
// one-second main loop.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "app/app.hpp"
#include "shell/main_loop.hpp"

namespace wimbler {

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// $XDG_DATA_HOME (else ~/.local/share) joined with the identifier; an error when neither is known.
Result<std::filesystem::path> data_folder(const EnvLookup& env);

// Restores the guard's time saved by an update less than 180 s before now, consuming the record.
void resume_guard_time(App& app, AppState& state, std::int64_t now);

// The main loop's actions as far as their owners exist.
MainLoopActions main_loop_actions(App& app);

Status setup_app(App& app, const EnvLookup& env);

}  // namespace wimbler
