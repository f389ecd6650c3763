#pragma once
// Native windows, each holding one web view showing an embedded page, addressed by label. Every
// operation may be called from any thread: it is carried to the event-loop thread (and waits there
// for its answer when called elsewhere). Errors are texts.

#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace wimbler::platform {

struct LogicalPoint {
  double x = 0;
  double y = 0;
};
struct PhysicalPoint {
  int x = 0;
  int y = 0;
};
struct LogicalSize {
  double width = 0;
  double height = 0;
};
struct PhysicalRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Everything a new window can be given. Defaults are an ordinary decorated application window.
struct WindowSpec {
  std::string label;
  std::string page;  // path inside the embedded assets, e.g. "settings.html"
  std::string title;
  LogicalSize size{800, 600};
  std::optional<LogicalPoint> position;  // none: placed by the window manager; may be negative
  bool transparent = false;              // RGBA window and a transparent web view
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focus_on_create = true;  // false: neither the window nor its web view takes the focus
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool visible = true;
  bool autoplay = false;  // media may start without a user gesture
};

// The monitor a window is mostly on: its work area in physical pixels and its scale factor.
struct MonitorArea {
  PhysicalRect work_area;
  double scale = 1.0;
};

class Windows {
 public:
  virtual ~Windows() = default;
  virtual Status create(const WindowSpec& spec) = 0;
  virtual bool exists(const std::string& label) const = 0;

  virtual Status show(const std::string& label) = 0;
  virtual Status hide(const std::string& label) = 0;
  virtual Status unminimize(const std::string& label) = 0;
  virtual Status focus(const std::string& label) = 0;
  // Asks to close, as the window's close button does: goes through the close-request handler.
  virtual Status close(const std::string& label) = 0;
  // Destroys the window at once, without asking.
  virtual Status destroy(const std::string& label) = 0;

  virtual Status set_size(const std::string& label, LogicalSize size) = 0;
  virtual Status set_position(const std::string& label, LogicalPoint position) = 0;
  // Top-left corner of the window including any frame, in physical screen pixels.
  virtual Result<PhysicalPoint> outer_position(const std::string& label) const = 0;
  virtual Result<double> scale_factor(const std::string& label) const = 0;
  virtual Result<MonitorArea> current_monitor(const std::string& label) const = 0;

  // true: the pointer passes through the window to whatever lies below it.
  virtual Status set_ignore_cursor_events(const std::string& label, bool ignore) = 0;
  // Starts a move of the window by the window manager, following the pressed pointer.
  virtual Status start_dragging(const std::string& label) = 0;
  // Runs a script in the window's page; its result is not awaited.
  virtual Status evaluate_script(const std::string& label, const std::string& script) = 0;
};

enum class WindowEventKind { CloseRequested, Destroyed, Moved };

class WindowEvent {
 public:
  WindowEvent(std::string label, WindowEventKind kind) : label_(std::move(label)), kind_(kind) {}
  const std::string& label() const { return label_; }
  WindowEventKind kind() const { return kind_; }
  // CloseRequested only: the window stays as it is.
  void prevent_close() { prevented_ = kind_ == WindowEventKind::CloseRequested; }
  bool close_prevented() const { return prevented_; }

 private:
  std::string label_;
  WindowEventKind kind_;
  bool prevented_ = false;
};

using WindowEventHandler = std::function<void(WindowEvent&)>;

}  // namespace wimbler::platform
