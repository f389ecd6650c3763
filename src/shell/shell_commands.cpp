/*
 * Defines page commands that log a line, open a URL, toggle automatic updates, start an update
 * check and open the settings window. Only set_auto_update asks for the state.
 */
#include "shell/shell_commands.hpp"

#include "app/desktop.hpp"
#include "shell/update_task.hpp"
#include "state/settings_store.hpp"

namespace wimbler {

void write_log_line_from_page(LogFile& log, const std::string& line) { log.append("ui: " + line); }

void set_auto_update(App& app, AppState& state, bool on) {
  {
    std::lock_guard lock(state.settings_mutex);
    state.settings.auto_update = on;
  }
  // Saves after the lock is released, then refreshes the tray so the "Update automatically" check
  // matches the stored flag.
  save_settings(state, app.log);
  refresh_tray(app);
}

CommandList shell_commands() {
  using Text = std::string;
  CommandList list;
  list.push_back(command<Text>("open_url", {"url"}, [](CommandContext& c, const Text& url) {
    open_in_browser(c.app, url);
  }));
  list.push_back(command<Text>("write_log", {"line"}, [](CommandContext& c, const Text& line) {
    write_log_line_from_page(c.app.log, line);
  }));
  // The bool is decoded from the "on" argument, and the handler dereferences the state, hence
  // with_state.
  list.push_back(command<bool>("set_auto_update", {"on"}, [](CommandContext& c, const bool& on) {
    set_auto_update(c.app, *c.state, on);
  }).with_state());
  list.push_back(command<>("check_updates", {}, [](CommandContext& c) { spawn_update_check(c.app, true); }));
  list.push_back(command<Text>("open_settings", {"tab"}, [](CommandContext& c, const Text& tab) {
    open_settings_window(c.app, tab);
  }));
  return list;
}

}  // namespace wimbler
