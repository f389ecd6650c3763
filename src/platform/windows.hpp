#pragma once
// Native windows, each holding one web view showing an embedded page, addressed by label. Every
// operation may be called from any thread: it is carried to the event-loop thread (and waits there
// for its answer when called elsewhere). Errors are texts.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/assets.hpp"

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

struct LogicalRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The frames of a looping clip on one lossless PNG sheet (straight alpha): `frames` frames of `crop`'s
// size, in rows of `columns`, each showing the part `crop` of a clip of `clip_width` × `clip_height`.
struct LoopSheet {
  std::string name;  // a sheet already decoded under this name is reused
  Asset image;
  int clip_width = 0;
  int clip_height = 0;
  PixelRect crop;
  int frames = 0;
  int columns = 0;
  double fps = 0;
};

// Where and how a window draws its loop with its page.
struct LoopPlacement {
  LogicalRect clip_box;  // where the whole clip is shown, in the window's logical pixels
  bool mirrored = false;  // about the box's vertical centre line
  // The window takes the pointer only on the frames' opaque pixels (all frames together); off: the
  // window's pass-through is what set_ignore_cursor_events last set.
  bool shape = false;
  // While shaping, the window takes the pointer inside this box too (edges included), beside the
  // frames' pixels; a box without area adds nothing.
  LogicalRect input_box;
  // Drawn beneath the page, which shows it through its transparent pixels: whatever the page paints
  // over the pet (a card, its shadow) lands on top. Off: drawn over the page, which then must show
  // nothing where the loop lies (cheaper: the page is not painted again for each frame).
  bool beneath = false;
  int first_frame = 0;  // sheet frame shown first (taken modulo the frame count)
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
  // Restacks the window above the program's other windows (those of its own layer: an always-on-top
  // window above the others kept on top); the keyboard focus stays where it is.
  virtual Status raise(const std::string& label) = 0;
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
  // Parts of the window (logical pixels, edges included) that take the pointer whatever
  // set_ignore_cursor_events last set and beside the input shape a loop sets: what the page shows
  // that a press may come straight to (a card), before the page has seen the pointer over it. Empty:
  // none. A new page load or a rest drops them (the page that showed them is gone).
  virtual Status set_input_boxes(const std::string& label, const std::vector<LogicalRect>& boxes) = 0;
  // Whether the window holds such boxes now (its page shows something that takes the pointer).
  virtual bool has_input_boxes(const std::string& label) const = 0;
  // Starts a move of the window by the window manager, following the pressed pointer.
  virtual Status start_dragging(const std::string& label) = 0;
  // Runs a script in the window's page; its result is not awaited.
  virtual Status evaluate_script(const std::string& label, const std::string& script) = 0;

  // Unpacks a sheet's frames away from the event loop, so that a later show_loop of it starts at once.
  virtual Status prepare_loop(const std::string& label, const LoopSheet& sheet) = 0;
  // A loop the window draws itself with its page (over it or beneath it), on its own clock, until
  // hidden. Showing again moves, re-sizes, mirrors or restacks it and starts it at the placement's
  // frame; a restack shows no frame without the loop nor one with it twice. Hiding the window, destroying it or
  // a new page load (but wake_page's) hides the loop. A sheet that cannot be decoded fails the show.
  virtual Status show_loop(const std::string& label, const LoopSheet& sheet, const LoopPlacement& placement) = 0;
  // Stops the loop on the frame it shows, which stays drawn; answers that sheet frame. Fails when no
  // loop is shown.
  virtual Result<int> freeze_loop(const std::string& label) = 0;
  // Idempotent; the window's pointer pass-through is what set_ignore_cursor_events last set.
  virtual Status hide_loop(const std::string& label) = 0;
  // The sheet frame the loop shows now, without stopping it. Fails when no loop is shown.
  virtual Result<int> loop_frame(const std::string& label) const = 0;

  // A page at rest: its web process ends, giving back every byte the page held, while the window,
  // the loop it draws and its input shape stay as they are. From then until page_awake the window
  // takes the pointer itself: the left button's presses, the moves while it is held and its
  // releases are reported as pointer events (WindowEventKind::Pointer*) and reach no page, and
  // start_dragging follows the last press (which then reports nothing more: the window manager has
  // the pointer). Scripts fail and page events are dropped while the page rests. Fails when the
  // window shows no page of its own.
  virtual Status rest_page(const std::string& label) = 0;
  // Loads the window's page anew, in a new web process, with the loop, which goes on; the page is
  // drawn again once it has begun to load. Also when the page did not rest (a reload). The pointer
  // stays the window's until page_awake.
  virtual Status wake_page(const std::string& label) = 0;
  // The woken page is ready for the pointer: pointer events go to it again, none is reported.
  virtual Status page_awake(const std::string& label) = 0;

  // A page whose web process ends without being asked (it crashed, or the system ended it for its
  // memory) is reported as WindowEventKind::PageEnded with the reason in words. The window drops its
  // input boxes (the page that showed them is gone) and a loop it draws goes on, over the page's
  // place; the page stays gone until wake_page loads it again. A rest's end is not reported.
};

enum class WindowEventKind { CloseRequested, Destroyed, Moved, PointerPressed, PointerMoved, PointerReleased, PageEnded };

// The pointer on a window whose page rests: where it is in the window (logical pixels from the
// window's top-left corner) and, for a release, whether it ends the second press of a double click.
struct PointerSample {
  double x = 0;
  double y = 0;
  bool double_click = false;
};

class WindowEvent {
 public:
  WindowEvent(std::string label, WindowEventKind kind) : label_(std::move(label)), kind_(kind) {}
  WindowEvent(std::string label, WindowEventKind kind, PointerSample pointer)
      : label_(std::move(label)), kind_(kind), pointer_(pointer) {}
  WindowEvent(std::string label, WindowEventKind kind, std::string reason)
      : label_(std::move(label)), kind_(kind), reason_(std::move(reason)) {}
  const std::string& label() const { return label_; }
  WindowEventKind kind() const { return kind_; }
  // Pointer events only.
  const PointerSample& pointer() const { return pointer_; }
  // PageEnded only: why the page's web process ended ("crashed", ...).
  const std::string& reason() const { return reason_; }
  // CloseRequested only: the window stays as it is.
  void prevent_close() { prevented_ = kind_ == WindowEventKind::CloseRequested; }
  bool close_prevented() const { return prevented_; }

 private:
  std::string label_;
  WindowEventKind kind_;
  PointerSample pointer_;
  std::string reason_;
  bool prevented_ = false;
};

using WindowEventHandler = std::function<void(WindowEvent&)>;

}  // namespace wimbler::platform
