#pragma once
// The guard thread "wimbler-guard": every 2 s it polls the browsers (one automation session on the
// accessibility service's thread, skipped while the guard is off, disarmed or without rules), does
// the bookkeeping of guard_tick under the RuntimeState mutex, raises the alarm when the threshold
// is reached and refreshes the tray.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "app/app.hpp"
#include "guard/guard_tick.hpp"

namespace wimbler {

inline constexpr std::chrono::milliseconds kGuardPollEvery{2000};

// One poll of every supported browser window's tabs.
GuardPoll poll_browsers(App& app);

// One pass of the loop after its sleep: snapshot, poll (or not), tick, alarm, tray.
void guard_poll_step(App& app);

// Waits the given time; false when the loop is to end instead.
using GuardSleep = std::function<bool(std::chrono::milliseconds)>;

// Sleeps 2 s, then one pass; until the sleep says stop.
void guard_loop(App& app, const GuardSleep& sleep);

// The thread that runs guard_loop. Only the first start in the process starts one; stop() ends
// the loop at its next sleep (at once while it sleeps) and waits for it.
class GuardThread {
 public:
  GuardThread() = default;
  GuardThread(const GuardThread&) = delete;
  GuardThread& operator=(const GuardThread&) = delete;
  ~GuardThread() { stop(); }

  void start(App& app);
  void stop();

 private:
  bool sleep(std::chrono::milliseconds delay);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace wimbler
