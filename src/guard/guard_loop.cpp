/*
 * Runs the guard's polling on its own thread. Each pass sleeps, reads the settings snapshot and
 * the armed flag, and polls the browsers through the automation service only when
 * guard_should_poll allows. It then runs guard_tick under the RuntimeState mutex. The browser poll
 * holds no lock, and any alarm is raised after the lock is released. GuardThread owns the thread,
 * plus a mutex and condition variable that let stop() cut a sleep short.
 */
#include "guard/guard_loop.hpp"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "guard/browser_tabs.hpp"
#include "guard/guard_alarm.hpp"
#include "platform/task.hpp"
#include "state/settings_store.hpp"

namespace wimbler {

GuardPoll poll_browsers(App& app) {
  const BrowserServices& b = app.browsers;
  if (b.automation == nullptr || b.processes == nullptr) return GuardPoll::failed("no accessibility service");
  BrowserAccess access{*b.automation, *b.processes, PROCESS_NAME_CACHE};
  GuardPoll poll;
  // Listing windows and reading tabs share one with_client call; if it fails, any partial results
  // are dropped and failed() carries the error.
  auto done = b.automation->with_client([&](platform::Automation& client) {
    const auto windows = list_browser_windows(client, access);
    poll.browser_running = !windows.empty();
    poll.tabs = read_browser_tabs(client, windows);
  });
  if (!done) return GuardPoll::failed(done.error());
  return poll;
}

void guard_poll_step(App& app) {
  AppState* state = app.state();
  if (state == nullptr) return;
  const Settings snapshot = settings_snapshot(*state);
  bool armed = false;
  {
    std::lock_guard lock(state->runtime_mutex);
    armed = state->runtime.armed;
  }
  // A skipped poll still goes through guard_tick, which then clears browser_running, last_error,
  // the current site and the tab count.
  const GuardPoll poll = guard_should_poll(snapshot.guard, armed) ? poll_browsers(app) : GuardPoll::skipped();
  GuardTickResult result;
  {
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    result = guard_tick(rt, snapshot.guard, rt.tv_open, poll, app.now());
    for (const std::string& line : result.log_lines) app.log.append(line);
  }
  if (result.alarm) raise_guard_alarm(app, result.alarm->rules, result.alarm->threshold, result.alarm->test);
  refresh_tray(app);
}

void guard_loop(App& app, const GuardSleep& sleep) {
  // The sleep comes first, so the first poll runs 2 s after start; a false from sleep ends the
  // loop.
  while (sleep(kGuardPollEvery)) {
    (void)platform::run_guarded("guard", [&] { guard_poll_step(app); });
  }
}

void GuardThread::start(App& app) {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  try {
    thread_ = std::thread([this, &app] {
      pthread_setname_np(pthread_self(), "wimbler-guard");
      guard_loop(app, [this](std::chrono::milliseconds delay) { return sleep(delay); });
    });
  } catch (const std::system_error& e) {
    app.log.append(std::string("guard thread: ") + e.what());
    std::fprintf(stderr, "guard thread: %s\n", e.what());
    // Failing to create the thread is fatal: the error goes to the log and stderr, then the
    // process aborts.
    std::abort();
  }
}

void GuardThread::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex before the notify, so a sleeper checking its predicate cannot miss it.
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool GuardThread::sleep(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // wait_for with a predicate returns the predicate's value: true once stopping_ is set, making
  // this false and ending the loop; a plain timeout returns true.
  return !wake_.wait_for(lock, delay, [this] { return stopping_; });
}

}  // namespace wimbler
