#pragma once
// The GLib main loop of the process's main thread as the event loop. Posted work is queued and drained
// in one idle callback, so a burst of posts costs one wake-up.

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "base/result.hpp"
#include "platform/event_loop.hpp"

namespace wimbler::linux_platform {

class GtkEventLoop final : public platform::EventLoop {
 public:
  // The calling thread becomes the event-loop thread.
  GtkEventLoop();
  ~GtkEventLoop() override;

  bool post(std::function<void()> work) override;
  bool on_event_loop_thread() const override;

  // Ends posting: later posts fail, queued work is dropped (waiting callers get an error).
  void close();

  // Runs one operation on the event-loop thread and returns its result: directly when already there,
  // else posted and waited for. A loop that has ended gives the error "the event loop has ended".
  template <class R>
  R call(std::function<R()> op) {
    if (on_event_loop_thread()) return op();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    if (!post([promise, op = std::move(op)] { promise->set_value(op()); })) return fail(kEnded);
    try {
      return future.get();
    } catch (const std::future_error&) {
      return fail(kEnded);
    }
  }

  static constexpr const char* kEnded = "the event loop has ended";

 private:
  static int drain(void* self);
  void run_queued();

  std::thread::id thread_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
  unsigned source_ = 0;
  bool closed_ = false;
};

}  // namespace wimbler::linux_platform
