/*
 * Routes the host's window, run and second-launch events for the shell. When a page's web process
 * ends, the page is revived. A close request hides every window except the pet's. An exit request
 * passes through the quit lock, and the one-time approval flag set by quitlock_quit lets one exit
 * through.
 */
#include "shell/exit.hpp"

#include "app/desktop.hpp"
#include "app/page_revival.hpp"
#include "shell/windows.hpp"
#include "state/settings_store.hpp"

namespace wimbler {

bool quit_lock_active(const Settings& settings) {
  // All three conditions must hold, so an enabled lock with an empty hash or salt does not count
  // as active.
  return settings.quitlock_enabled && !settings.quitlock_hash.empty() && !settings.quitlock_salt.empty();
}

void on_shell_window_event(App& app, platform::WindowEvent& event) {
  if (event.kind() == platform::WindowEventKind::PageEnded) {
    // (the settings and quit pages keep no state of their own the program must hand back)
    revive_page(app, event.label(), event.reason(),
                [&app, label = event.label()] { (void)app.platform.windows.wake_page(label); });
    return;
  }
  if (event.kind() != platform::WindowEventKind::CloseRequested) return;
  // Returning without prevent_close lets the close of the pet window go ahead.
  if (event.label() == "dog") return;
  event.prevent_close();
  (void)hide_window(app, event.label());
}

void handle_run_event(App& app, platform::RunEvent& event) {
  if (event.kind() != platform::RunEventKind::ExitRequested) return;
  if (!event.code()) {
    event.prevent_exit();
    return;
  }
  if (*event.code() == platform::RESTART_EXIT_CODE) return;
  const AppState* state = app.state();
  if (!state || !quit_lock_active(settings_snapshot(*state))) return;
  if (app.quit_approved.exchange(false)) {
    app.log.append("quitlock: bypass (self-relaunch)");
    return;
  }
  app.log.append("quitlock: quit needs password");
  event.prevent_exit();
  open_quit(app);
}

void on_second_instance(App& app, const platform::SecondLaunch&) {
  if (app.platform.windows.exists("dog")) (void)show_window(app, "dog");
}

}  // namespace wimbler
