#pragma once
// Run events: what the event loop tells the application about its own life, and the requests that
// end it. An exit request can be prevented by the run-event handler; the final exit cannot.

#include <optional>

namespace wimbler::platform {

// The exit code of a restart request: the largest signed 32-bit value.
inline constexpr int RESTART_EXIT_CODE = 2147483647;

enum class RunEventKind {
  Ready,          // the loop runs; no window exists yet
  ExitRequested,  // someone asked to end the loop; the handler may prevent it
  Exit,           // the loop is ending for good (after an allowed request, or a termination signal)
};

class RunEvent {
 public:
  RunEvent(RunEventKind kind, std::optional<int> code) : kind_(kind), code_(code) {}
  RunEventKind kind() const { return kind_; }
  // ExitRequested: the requested code, or none when the last window has closed.
  const std::optional<int>& code() const { return code_; }
  // Keeps the program running; only meaningful for ExitRequested.
  void prevent_exit() { prevented_ = kind_ == RunEventKind::ExitRequested; }
  bool exit_prevented() const { return prevented_; }

 private:
  RunEventKind kind_;
  std::optional<int> code_;
  bool prevented_ = false;
};

class RunControl {
 public:
  virtual ~RunControl() = default;
  // Asks the loop to exit with a code; from any thread. The request goes through the run-event
  // handler. When it cannot reach the loop any more, the process cleans up and ends with the code.
  virtual void request_exit(int code) = 0;
  // An exit request with RESTART_EXIT_CODE; when let through, the installed program is started again
  // in place of this one, with the same arguments.
  virtual void request_restart() = 0;
};

}  // namespace wimbler::platform
