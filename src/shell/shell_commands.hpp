#pragma once
// The page commands that belong to the shell itself: open_url, write_log and set_auto_update.

#include <functional>
#include <string>

#include "shell/command_table.hpp"
#include "state/app_state.hpp"
#include "state/log.hpp"

namespace wimbler {

struct ShellCommandDeps {
  const ManagedState& managed;
  std::function<void(const std::string& url)> open_in_browser;  // logs its own failures
  std::function<void()> refresh_tray;
  LogFile& log = LOG_FILE;
};

// Appends "ui: {line}" to the log, as the line came.
void write_log_line_from_page(LogFile& log, const std::string& line);

// Stores the flag, saves (even when unchanged) and refreshes the tray.
void set_auto_update(AppState& state, bool on, const std::function<void()>& refresh_tray, LogFile& log = LOG_FILE);

// Adds the three commands to the table.
void add_shell_commands(CommandTable& table, ShellCommandDeps deps);

}  // namespace wimbler
