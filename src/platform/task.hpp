#pragma once
// Sequential background work as C++20 coroutines over a Runtime:
//
//   platform::Task countdown(platform::Runtime& rt) {
//     co_await platform::sleep_for(rt, std::chrono::seconds(1));
//     ...
//   }
//
// A Task starts at once, runs until its first co_await, and frees itself when it ends. An exception
// that escapes a task ends that task only: it is handed to the failure reporter (the program's log)
// as "task: failed: {what}" and the program goes on.

#include <coroutine>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "platform/runtime.hpp"

namespace wimbler::platform {

// Receives "{origin}: failed: {what}" for every piece of work that ended with an exception (tasks,
// posted work, timers, main-loop actions). Set once at start-up; until then the text goes to stderr.
void set_failure_reporter(std::function<void(const std::string&)> reporter);
void report_failure(std::string_view origin, std::string_view what);

// Runs work and reports an exception under `origin` instead of letting it escape; false when it threw.
bool run_guarded(std::string_view origin, const std::function<void()>& work) noexcept;

struct Task {
  struct promise_type {
    Task get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept {
      try {
        throw;
      } catch (const std::exception& e) {
        report_failure("task", e.what());
      } catch (...) {
        report_failure("task", "unknown exception");
      }
    }
  };
};

// Suspends the calling task; it resumes on a runtime worker once the delay has passed.
class SleepFor {
 public:
  SleepFor(Runtime& runtime, Duration delay) : runtime_(runtime), delay_(delay) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    runtime_.after(delay_, [handle] { handle.resume(); });
  }
  void await_resume() const noexcept {}

 private:
  Runtime& runtime_;
  Duration delay_;
};

inline SleepFor sleep_for(Runtime& runtime, Duration delay) { return {runtime, delay}; }

// Moves the calling task onto the blocking pool; it continues there.
class OnBlockingPool {
 public:
  explicit OnBlockingPool(Runtime& runtime) : runtime_(runtime) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    runtime_.spawn_blocking([handle] { handle.resume(); });
  }
  void await_resume() const noexcept {}

 private:
  Runtime& runtime_;
};

inline OnBlockingPool on_blocking_pool(Runtime& runtime) { return OnBlockingPool(runtime); }

}  // namespace wimbler::platform
