#pragma once
// A loop drawn with a window's web view, on a GLib timer that runs only while the loop plays. Beneath
// the view it is painted by the window's GtkOverlay itself before its children, so that the view's
// transparent pixels show it and all the page paints lies on top; each new frame then redraws the
// loop's box with every layer, the view painting its pixels there again over it. Over the view it is a drawing
// area among the overlay's children that takes no input, and the view is left alone (the page must
// show nothing there). While its placement asks for it, the window's input shape is the union of the
// frames' opaque pixels and the placement's input box, so that clicks on the drawn figure reach the
// page and clicks beside it pass through; the window's input boxes (the page's cards) take it too.

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/linux/loop_frames.hpp"
#include "platform/windows.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace wimbler::linux_platform {

class LoopOverlay {
 public:
  // `overlay` is the GtkOverlay inside `window` that holds the web view `view`. `restore_input` gives
  // the window back the input shape it had before the loop set its own.
  LoopOverlay(GtkWidget* window, GtkWidget* overlay, GtkWidget* view, std::function<void()> restore_input);
  ~LoopOverlay();
  LoopOverlay(const LoopOverlay&) = delete;
  LoopOverlay& operator=(const LoopOverlay&) = delete;

  // Starts unpacking the sheet on a thread of its own; a show of it takes the frames from there.
  void prepare(const platform::LoopSheet& sheet);
  Status show(const platform::LoopSheet& sheet, const platform::LoopPlacement& placement);
  Result<int> freeze();
  void hide();
  // The sheet frame on screen now, running or frozen.
  Result<int> frame() const;
  // The page loads anew under the loop: the loop goes on through the loads started until one commits,
  // instead of going with the old page.
  void keep_through_load() { keep_through_load_ = true; }
  // The page goes (it rests, loads anew, or its web process ended): nothing it painted stays over the
  // loop, which is drawn over the view from here on until a show asks otherwise.
  void leave_page();
  // The loop sets the window's input shape now.
  bool shaping() const { return shaping_; }
  // Boxes of the window that take the pointer beside the frames while the loop shapes its input
  // (Windows::set_input_boxes); applied at once while it does.
  void set_input_boxes(std::vector<platform::LogicalRect> boxes);

  struct Box {
    double x = 0, y = 0, width = 0, height = 0;
  };
  // Where the frames are drawn, in the window's logical pixels (unmirrored extent).
  static Box drawn_box(const platform::LoopSheet& sheet, const platform::LogicalRect& clip_box, bool mirrored);

 private:
  static int on_draw_over(GtkWidget* widget, cairo_t* cr, void* data);
  static int on_draw_beneath(GtkWidget* widget, cairo_t* cr, void* data);
  static int on_draw_view(GtkWidget* view, cairo_t* cr, void* data);
  void paint(cairo_t* cr);
  static int on_tick(void* data);
  static void on_unmap(GtkWidget* widget, void* data);
  static void on_load_changed(GtkWidget* view, int event, void* data);
  void ensure_area();
  // Redraws the loop's box (or `box`): over the view its own layer there, beneath it every layer
  // there; with `all_layers` the whole window.
  void damage();
  void damage(const Box& box, bool all_layers);
  void schedule_next();
  void stop_timer();
  void apply_shape();

  GtkWidget* window_;
  GtkWidget* overlay_;
  GtkWidget* view_;
  GtkWidget* area_ = nullptr;
  std::function<void()> restore_input_;
  std::string sheet_name_;
  std::shared_ptr<const LoopFrames> frames_;
  std::string pending_name_;
  std::future<Result<std::shared_ptr<const LoopFrames>>> pending_;  // a sheet being unpacked
  platform::LoopSheet sheet_;  // its geometry (the image bytes are not kept)
  platform::LoopPlacement placement_;
  std::vector<platform::LogicalRect> input_boxes_;
  Box box_;
  bool shown_ = false;
  bool frozen_ = false;
  bool beneath_ = false;  // where the loop is drawn now
  bool shaping_ = false;
  bool keep_through_load_ = false;
  int index_ = 0;       // sheet frame on screen
  int first_ = 0;       // frame the clock started on
  std::int64_t start_us_ = 0;
  unsigned timer_ = 0;
  cairo_surface_t* surface_ = nullptr;  // the unpacked frame `surface_index_`
  // Without a GPU a redraw of part of the view beneath the loop is painted by the view into
  // `scratch_` first (on_draw_view).
  bool view_through_scratch_ = false;
  cairo_surface_t* scratch_ = nullptr;
  int surface_index_ = -1;
  bool surface_mirrored_ = false;
};

}  // namespace wimbler::linux_platform
