/*
 * Calls the tray and settings hooks; a tray rebuild from another thread is posted to the event
 * loop, where the hook is checked again.
 */
#include "app/app.hpp"

namespace wimbler {

void refresh_tray(App& app) {
  if (!app.hooks.rebuild_tray) return;
  if (app.platform.loop.on_event_loop_thread()) {
    app.hooks.rebuild_tray();
    return;
  }
  (void)app.platform.loop.post([&app] {
    if (app.hooks.rebuild_tray) app.hooks.rebuild_tray();
  });
}

void open_settings_window(App& app, const std::string& tab) {
  if (app.hooks.open_settings) app.hooks.open_settings(tab);
}

}  // namespace wimbler
