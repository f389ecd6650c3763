#pragma once
// What happens when a window is asked to close, when the program is launched again, and when it is
// asked to exit (where the quit password takes effect).

#include "platform/desktop_services.hpp"
#include "platform/run_events.hpp"
#include "platform/windows.hpp"
#include "app/app.hpp"

namespace wimbler {

// A close request: the pet window is destroyed when closed (the program stays in the tray); every
// other window is hidden instead, keeping its page. A page whose web process ended (the settings and
// quit pages; the pet's is the pet's) is loaded again after a wait. Other events are not the shell's.
void on_shell_window_event(App& app, platform::WindowEvent& event);

// No code (the last window closed): stay. The restart code: through. Any other code: through unless
// the quit lock is active, which only a pending approval passes (once); otherwise the quit window.
void handle_run_event(App& app, platform::RunEvent& event);

// A second launch shows the pet window when there is one.
void on_second_instance(App& app, const platform::SecondLaunch& launch);

// The quit password is set: enabled, with a hash and a salt.
bool quit_lock_active(const Settings& settings);

}  // namespace wimbler
