#pragma once
// The platform seam as the system sees it: one bundle of small interfaces, handed to the
// application's handlers. The production bundle is the GTK/WebKit one (platform/linux); tests use
// the in-memory one (platform/fake).

#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/assets.hpp"
#include "platform/desktop_services.hpp"
#include "platform/event_loop.hpp"
#include "platform/pages.hpp"
#include "platform/run_events.hpp"
#include "platform/screens.hpp"
#include "platform/tray.hpp"
#include "platform/windows.hpp"

namespace wimbler::platform {

struct Framework {
  EventLoop& loop;
  RunControl& run;
  Windows& windows;
  Pages& pages;
  Screens& screens;
  Tray& tray;
  Autostart& autostart;
  UrlOpener& opener;
  const Assets& assets;
};

// What the application gives the host before the loop starts.
struct AppCallbacks {
  // Runs in the first process when the program is launched again (event-loop thread).
  std::function<void(Framework&, const SecondLaunch&)> on_second_instance;
  // Every page command (event-loop thread). Unset: every command is "not found".
  CommandHandler invoke;
  // Once, on the event-loop thread, when the loop is ready and before any window exists. An error
  // stops the program with "Failed to setup app: " and the text.
  std::function<Status(Framework&)> setup;
  std::function<void(Framework&, WindowEvent&)> on_window_event;
  std::function<void(Framework&, RunEvent&)> on_run_event;
  // Once, when the loop has ended and no more work can be posted to it, while windows, pages and the
  // tray still exist: the application stops its own threads and tasks here.
  std::function<void()> before_teardown;
};

struct AppIdentity {
  std::string identifier;    // names the single-instance lock and the autostart entry
  std::string product_name;  // the autostart entry's name
  std::vector<std::string> autostart_args;
};

// Builds the application and runs its event loop on the calling thread until an exit is let through.
// Returns the process's exit code (a restart does not return: the program is started again in place).
class AppHost {
 public:
  virtual ~AppHost() = default;
  virtual Result<int> run(const AppIdentity& identity, AppCallbacks callbacks) = 0;
};

}  // namespace wimbler::platform
