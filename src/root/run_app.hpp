#pragma once
// The program's start: the composition root. It builds the application handle from the services
// main hands in, gathers every subsystem's commands, wires the hooks and hands the host the
// application's callbacks; the host's event loop then owns the thread until the process ends.

#include <atomic>

#include "app/app.hpp"
#include "root/setup.hpp"
#include "platform/framework.hpp"
#include "platform/http.hpp"
#include "platform/runtime.hpp"
#include "platform/updater.hpp"

namespace wimbler {

// Lets exactly one exit request through an active quit lock (a correct quit password, an update's
// restart). Read and reset only by handle_run_event, with one exchange.
extern std::atomic<bool> QUIT_APPROVED;

struct RunServices {
  platform::Runtime& runtime;
  platform::Http& http;
  EnvLookup env;
  LogFile& log;
  Random& random;
  BrowserServices browsers{};
  // Builds the updater of each update check; unset: the checks fail to build one.
  platform::UpdaterFactory updaters{};
};

// Returns the process's exit code; "error while building Wimbler" and the reason on standard error
// when the application cannot be built.
int run_app(platform::AppHost& host, RunServices services);

}  // namespace wimbler
