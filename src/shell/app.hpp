#pragma once
// The application handle every shell handler gets: the platform, the managed state, the log and the
// quit approval flag. Created once the host hands over its framework.

#include <atomic>

#include "platform/framework.hpp"
#include "platform/runtime.hpp"
#include "shell/usage_stats.hpp"
#include "state/app_state.hpp"
#include "state/log.hpp"

namespace wimbler {

// Lets exactly one exit request through an active quit lock (a correct quit password, an update's
// restart). Read and reset only by handle_run_event, with one exchange.
extern std::atomic<bool> QUIT_APPROVED;

struct App {
  platform::Framework& platform;
  ManagedState& managed;
  LogFile& log = LOG_FILE;
  std::atomic<bool>& quit_approved = QUIT_APPROVED;
  platform::Runtime* runtime = nullptr;  // tasks, timers and the blocking pool
  UsageStats* stats = nullptr;           // usage reports; none: reports are not sent

  AppState* state() const { return managed.app_state(); }
};

}  // namespace wimbler
