#include "shell/shell_commands.hpp"

#include "shell/command_args.hpp"
#include "state/settings_store.hpp"

namespace wimbler {

void write_log_line_from_page(LogFile& log, const std::string& line) { log.append("ui: " + line); }

void set_auto_update(AppState& state, bool on, const std::function<void()>& refresh_tray, LogFile& log) {
  {
    std::lock_guard lock(state.settings_mutex);
    state.settings.auto_update = on;
  }
  save_settings(state, log);
  if (refresh_tray) refresh_tray();
}

void add_shell_commands(CommandTable& table, ShellCommandDeps deps) {
  auto shared = std::make_shared<ShellCommandDeps>(std::move(deps));
  table.add("open_url", [shared](const nlohmann::json& args) -> CommandResult {
    auto url = text_arg(args, "url", "open_url");
    if (!url) return Error{url.error()};
    if (shared->open_in_browser) shared->open_in_browser(*url);
    return nlohmann::json(nullptr);
  });
  table.add("write_log", [shared](const nlohmann::json& args) -> CommandResult {
    auto line = text_arg(args, "line", "write_log");
    if (!line) return Error{line.error()};
    write_log_line_from_page(shared->log, *line);
    return nlohmann::json(nullptr);
  });
  table.add("set_auto_update", [shared](const nlohmann::json& args) -> CommandResult {
    auto state = app_state_arg(shared->managed, "set_auto_update");
    if (!state) return Error{state.error()};
    auto on = bool_arg(args, "on", "set_auto_update");
    if (!on) return Error{on.error()};
    set_auto_update(**state, *on, shared->refresh_tray, shared->log);
    return nlohmann::json(nullptr);
  });
}

}  // namespace wimbler
