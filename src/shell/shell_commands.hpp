#pragma once
// The page commands of the shell: open_url, write_log, set_auto_update and open_settings.

#include <string>

#include "app/command_table.hpp"

namespace wimbler {

// Appends "ui: {line}" to the log, as the line came.
void write_log_line_from_page(LogFile& log, const std::string& line);

// Stores the flag, saves (even when unchanged) and refreshes the tray.
void set_auto_update(App& app, AppState& state, bool on);

CommandList shell_commands();

}  // namespace wimbler
