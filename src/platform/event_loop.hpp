#pragma once
// The event loop that owns windows, web views, menus and the tray. Work for it is posted from any
// thread and runs on the loop's own thread, in the order posted.

#include <functional>

namespace wimbler::platform {

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Queues work for the event-loop thread; false (and the work dropped) once the loop has ended.
  virtual bool post(std::function<void()> work) = 0;
  virtual bool on_event_loop_thread() const = 0;
};

}  // namespace wimbler::platform
