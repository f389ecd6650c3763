#include "platform/linux/loop_overlay.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/linux/input_region.hpp"

namespace wimbler::linux_platform {
namespace {

// Whether this machine has a GPU render node. Without one the web view's pictures come to this
// process in shared memory and are painted with cairo; with one, mostly as GPU buffers.
bool has_render_node() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD")) found = true;
  }
  g_dir_close(dir);
  return found;
}

// Bilinear sampling: the frames are drawn at about 0.5 to 3 times their size. Scaling up, the good
// filter is the same; scaling down, it costs 15 to 20 times as much (a convolution) for a picture the
// eye cannot tell apart at these factors.
constexpr cairo_filter_t kFilter = CAIRO_FILTER_BILINEAR;

}  // namespace

LoopOverlay::LoopOverlay(GtkWidget* window, GtkWidget* overlay, GtkWidget* view, std::function<void()> restore_input)
    : window_(window), overlay_(overlay), view_(view), restore_input_(std::move(restore_input)) {
  g_signal_connect(window_, "unmap", G_CALLBACK(&LoopOverlay::on_unmap), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&LoopOverlay::on_load_changed), this);
  // (before the overlay's own handler, which draws its children: the view above the loop)
  g_signal_connect(overlay_, "draw", G_CALLBACK(&LoopOverlay::on_draw_beneath), this);
  // (before the view's own handler, which it may stand in for)
  view_through_scratch_ = !has_render_node();
  if (view_through_scratch_) g_signal_connect(view_, "draw", G_CALLBACK(&LoopOverlay::on_draw_view), this);
}

LoopOverlay::~LoopOverlay() {
  stop_timer();
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(overlay_, this);
  if (area_) g_signal_handlers_disconnect_by_data(area_, this);
  if (surface_) cairo_surface_destroy(surface_);
  if (scratch_) cairo_surface_destroy(scratch_);
}

LoopOverlay::Box LoopOverlay::drawn_box(const platform::LoopSheet& sheet, const platform::LogicalRect& clip_box,
                                        bool mirrored) {
  const double sx = clip_box.width / sheet.clip_width;
  const double sy = clip_box.height / sheet.clip_height;
  Box b;
  b.width = sheet.crop.width * sx;
  b.height = sheet.crop.height * sy;
  b.y = clip_box.y + sheet.crop.y * sy;
  b.x = mirrored ? clip_box.x + clip_box.width - (sheet.crop.x + sheet.crop.width) * sx : clip_box.x + sheet.crop.x * sx;
  return b;
}

void LoopOverlay::ensure_area() {
  if (area_) return;
  area_ = gtk_drawing_area_new();
  // Drawn into the window's own surface: no window of its own that could take the pointer.
  gtk_widget_set_has_window(area_, FALSE);
  gtk_widget_set_can_focus(area_, FALSE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), area_);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay_), area_, TRUE);
  g_signal_connect(area_, "draw", G_CALLBACK(&LoopOverlay::on_draw_over), this);
  gtk_widget_show(area_);
}

void LoopOverlay::prepare(const platform::LoopSheet& sheet) {
  if ((frames_ && sheet_name_ == sheet.name) || (pending_.valid() && pending_name_ == sheet.name)) return;
  pending_name_ = sheet.name;
  // The asset keeps the bytes alive for the thread; unpacking a sheet takes a tenth of a second or more.
  pending_ = std::async(std::launch::async, [image = sheet.image, w = sheet.crop.width, h = sheet.crop.height,
                                             n = sheet.frames, columns = sheet.columns] {
    return LoopFrames::decode(image.bytes, w, h, n, columns);
  });
}

Status LoopOverlay::show(const platform::LoopSheet& sheet, const platform::LoopPlacement& placement) {
  if (sheet.clip_width <= 0 || sheet.clip_height <= 0 || sheet.fps <= 0 || sheet.fps > 60) {
    return fail("the loop sheet's description cannot be drawn");
  }
  if (!(placement.clip_box.width > 0 && placement.clip_box.height > 0)) return fail("the loop needs a box");
  if (!frames_ || sheet_name_ != sheet.name) {
    hide();
    frames_.reset();
    sheet_name_.clear();
    // Prepared ahead: waits for that thread if it is still at work. Otherwise unpacked here.
    auto decoded = pending_.valid() && pending_name_ == sheet.name
                       ? pending_.get()
                       : LoopFrames::decode(sheet.image.bytes, sheet.crop.width, sheet.crop.height, sheet.frames,
                                            sheet.columns);
    if (!decoded) return fail(decoded.error());
    frames_ = std::move(*decoded);
    sheet_name_ = sheet.name;
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = nullptr;
    surface_index_ = -1;
  }
  ensure_area();
  const int first = ((placement.first_frame % frames_->count()) + frames_->count()) % frames_->count();
  // The page sends the same start again when only the size, the facing or the shape changed: the loop
  // then goes on where it is instead of jumping back.
  const bool same_run = shown_ && !frozen_ && first == first_;
  const std::optional<Box> before = shown_ ? std::optional<Box>(box_) : std::nullopt;
  sheet_ = sheet;
  sheet_.image = {};
  placement_ = placement;
  box_ = drawn_box(sheet_, placement.clip_box, placement.mirrored);
  // Where the old picture was. A restack redraws the window's layers together there and in the new
  // box: the loop leaves one layer and appears in the other in the same frame.
  const bool restack = placement.beneath != beneath_;
  beneath_ = placement.beneath;
  if (before) damage(*before, restack);
  if (!same_run) {
    first_ = first;
    index_ = first;
    start_us_ = g_get_monotonic_time();
  }
  shown_ = true;
  frozen_ = false;
  damage(box_, restack);
  stop_timer();
  schedule_next();
  if (placement.shape) {
    apply_shape();
  } else if (shaping_) {
    shaping_ = false;
    restore_input_();
  }
  return {};
}

Result<int> LoopOverlay::freeze() {
  if (!shown_) return fail("no loop is shown");
  stop_timer();
  frozen_ = true;
  return index_;
}

void LoopOverlay::hide() {
  stop_timer();
  if (shown_) damage();
  shown_ = false;
  frozen_ = false;
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = nullptr;
  surface_index_ = -1;
  if (scratch_) cairo_surface_destroy(scratch_);
  scratch_ = nullptr;
  if (shaping_) {
    shaping_ = false;
    restore_input_();
  }
}

Result<int> LoopOverlay::frame() const {
  if (!shown_) return fail("no loop is shown");
  return index_;
}

void LoopOverlay::damage() { damage(box_, false); }

void LoopOverlay::damage(const Box& box, bool all_layers) {
  if (!area_) return;
  const int x0 = static_cast<int>(std::floor(box.x)) - 1;
  const int y0 = static_cast<int>(std::floor(box.y)) - 1;
  const int x1 = static_cast<int>(std::ceil(box.x + box.width)) + 1;
  const int y1 = static_cast<int>(std::ceil(box.y + box.height)) + 1;
  if (all_layers) {
    gtk_widget_queue_draw(overlay_);
    return;
  }
  // Over the view only the loop's own layer is redrawn, in its box: the view is not painted again.
  if (!beneath_) {
    gtk_widget_queue_draw_area(area_, x0, y0, x1 - x0, y1 - y0);
    return;
  }
  // Beneath it, the box with every layer: the clear, the loop, the view's pixels over it. Without a
  // GPU the view paints those through a scratch image (on_draw_view). With one, a view that still
  // paints from shared memory has its upside-down fill land right when one pixel of its top row and
  // one of its bottom row are redrawn with the box: the region's extents then reach from the top of
  // the view to its bottom, their own mirror image (the two pixels are redrawn as they are).
  gtk_widget_queue_draw_area(overlay_, x0, y0, x1 - x0, y1 - y0);
  if (view_through_scratch_) return;
  const int width = gtk_widget_get_allocated_width(view_);
  const int height = gtk_widget_get_allocated_height(view_);
  if (width <= 0 || height <= 0) return;
  const int column = std::clamp(x0, 0, width - 1);
  gtk_widget_queue_draw_area(overlay_, column, 0, 1, 1);
  gtk_widget_queue_draw_area(overlay_, column, height - 1, 1, 1);
}

void LoopOverlay::schedule_next() {
  // One-shot timers aimed at each frame's due time: the loop keeps the clip's pace without drift.
  const double period_us = 1e6 / sheet_.fps;
  const std::int64_t now = g_get_monotonic_time();
  const auto elapsed = static_cast<double>(now - start_us_);
  const double next = (std::floor(elapsed / period_us) + 1) * period_us;
  const auto wait_ms = static_cast<guint>(std::max(1.0, std::ceil((next - elapsed) / 1000.0)));
  timer_ = g_timeout_add(wait_ms, reinterpret_cast<GSourceFunc>(&LoopOverlay::on_tick), this);
}

void LoopOverlay::stop_timer() {
  if (timer_) g_source_remove(timer_);
  timer_ = 0;
}

int LoopOverlay::on_tick(void* data) {
  auto* self = static_cast<LoopOverlay*>(data);
  self->timer_ = 0;
  if (!self->shown_ || self->frozen_ || !self->frames_) return G_SOURCE_REMOVE;
  const double period_us = 1e6 / self->sheet_.fps;
  const auto step = static_cast<std::int64_t>(static_cast<double>(g_get_monotonic_time() - self->start_us_) / period_us);
  const int index = static_cast<int>((self->first_ + step) % self->frames_->count());
  if (index != self->index_) {
    self->index_ = index;
    self->damage();
  }
  self->schedule_next();
  return G_SOURCE_REMOVE;
}

int LoopOverlay::on_draw_over(GtkWidget*, cairo_t* cr, void* data) {
  auto* self = static_cast<LoopOverlay*>(data);
  if (!self->beneath_) self->paint(cr);
  return FALSE;
}

int LoopOverlay::on_draw_beneath(GtkWidget*, cairo_t* cr, void* data) {
  auto* self = static_cast<LoopOverlay*>(data);
  if (self->beneath_) self->paint(cr);
  return FALSE;
}

// The view paints a picture that reaches this process in shared memory (there is no GPU) upside down:
// it turns the drawing upside down about the view's middle row and fills there the extents of the
// region to redraw, turned with it. For a region in the lower part of the view (the loop's box) that
// fill lands on the region's mirror image, and the region keeps nothing of what the page shows there
// (a card's shadow, its tail). Extents that reach from the view's top row to its bottom row are their
// own mirror image. So a redraw of part of the view beneath which the loop lies goes through an image
// as high as the view and as wide as the region: the view paints there, into the region's rectangles
// and one pixel of the top and one of the bottom row, and only the region's rectangles go on into the
// window's buffer. The window and the X server redraw no more than the loop's box.
int LoopOverlay::on_draw_view(GtkWidget* view, cairo_t* cr, void* data) {
  auto* self = static_cast<LoopOverlay*>(data);
  if (!self->beneath_ || !self->shown_) return FALSE;
  GdkRectangle extents;
  if (!gdk_cairo_get_clip_rectangle(cr, &extents)) return FALSE;
  const int width = gtk_widget_get_allocated_width(view);
  const int height = gtk_widget_get_allocated_height(view);
  // (a redraw of all of the view it paints right itself)
  if (extents.x <= 0 && extents.y <= 0 && extents.x + extents.width >= width && extents.y + extents.height >= height) {
    return FALSE;
  }
  cairo_rectangle_list_t* rects = cairo_copy_clip_rectangle_list(cr);
  if (rects->status != CAIRO_STATUS_SUCCESS) {
    cairo_rectangle_list_destroy(rects);
    return FALSE;
  }
  const int scale = gtk_widget_get_scale_factor(view);
  const int sw = extents.width * scale;
  const int sh = height * scale;
  if (!self->scratch_ || cairo_image_surface_get_width(self->scratch_) != sw ||
      cairo_image_surface_get_height(self->scratch_) != sh) {
    if (self->scratch_) cairo_surface_destroy(self->scratch_);
    self->scratch_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
    cairo_surface_set_device_scale(self->scratch_, scale, scale);
  }
  if (cairo_surface_status(self->scratch_) != CAIRO_STATUS_SUCCESS) {
    cairo_rectangle_list_destroy(rects);
    return FALSE;
  }
  cairo_t* scratch = cairo_create(self->scratch_);
  cairo_translate(scratch, -extents.x, 0);
  for (int i = 0; i < rects->num_rectangles; ++i) {
    const cairo_rectangle_t& r = rects->rectangles[i];
    cairo_rectangle(scratch, r.x, r.y, r.width, r.height);
  }
  cairo_rectangle(scratch, extents.x, 0, 1, 1);
  cairo_rectangle(scratch, extents.x, height - 1, 1, 1);
  cairo_clip(scratch);
  cairo_set_operator(scratch, CAIRO_OPERATOR_CLEAR);
  cairo_paint(scratch);
  cairo_set_operator(scratch, CAIRO_OPERATOR_OVER);
  GTK_WIDGET_GET_CLASS(view)->draw(view, scratch);
  cairo_destroy(scratch);
  cairo_surface_flush(self->scratch_);
  for (int i = 0; i < rects->num_rectangles; ++i) {
    const cairo_rectangle_t& r = rects->rectangles[i];
    cairo_save(cr);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_clip(cr);
    cairo_set_source_surface(cr, self->scratch_, extents.x, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  cairo_rectangle_list_destroy(rects);
  return TRUE;
}

void LoopOverlay::paint(cairo_t* cr) {
  if (!shown_ || !frames_) return;
  const LoopFrames& frames = *frames_;
  if (!surface_) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, frames.width(), frames.height());
    surface_index_ = -1;
  }
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return;
  const bool mirrored = placement_.mirrored;
  if (surface_index_ != index_ || surface_mirrored_ != mirrored) {
    cairo_surface_flush(surface_);
    unsigned char* pixels = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    if (!frames.unpack(index_, pixels, stride)) return;
    // Mirrored here rather than by the drawing's transform: pixman scales a mirrored source up on its
    // slow path (5 times the cost of a plain scale).
    if (mirrored) {
      for (int y = 0; y < frames.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::size_t>(y) * stride);
        std::reverse(row, row + frames.width());
      }
    }
    cairo_surface_mark_dirty(surface_);
    surface_index_ = index_;
    surface_mirrored_ = mirrored;
  }
  const Box& b = box_;
  cairo_save(cr);
  cairo_translate(cr, b.x, b.y);
  cairo_scale(cr, b.width / frames.width(), b.height / frames.height());
  cairo_set_source_surface(cr, surface_, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), kFilter);
  cairo_rectangle(cr, 0, 0, frames.width(), frames.height());
  cairo_fill(cr);
  cairo_restore(cr);
}

void LoopOverlay::apply_shape() {
  // The union of the frames' opaque pixels, scaled and mirrored as drawn, cut out of an A8 surface the
  // size of the drawn box (within the window's positive quarter) and read back as a region of whole logical pixels,
  // and the placement's input box and the window's input boxes beside it.
  // (The window may be about to grow to the box the page sent, so the bound is not its present size.)
  const int x0 = std::max(0, static_cast<int>(std::floor(box_.x)));
  const int y0 = std::max(0, static_cast<int>(std::floor(box_.y)));
  const int x1 = std::min(kLargestShape, static_cast<int>(std::ceil(box_.x + box_.width)));
  const int y1 = std::min(kLargestShape, static_cast<int>(std::ceil(box_.y + box_.height)));
  cairo_region_t* region = nullptr;
  if (x1 > x0 && y1 > y0) {
    const LoopFrames& frames = *frames_;
    cairo_surface_t* mask = cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(frames.opaque_mask().data()), CAIRO_FORMAT_A8, frames.width(), frames.height(),
        frames.mask_stride());
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_A8, x1 - x0, y1 - y0);
    cairo_t* cr = cairo_create(target);
    cairo_translate(cr, box_.x - x0, box_.y - y0);
    if (placement_.mirrored) {
      cairo_translate(cr, box_.width, 0);
      cairo_scale(cr, -1, 1);
    }
    cairo_scale(cr, box_.width / frames.width(), box_.height / frames.height());
    cairo_set_source_surface(cr, mask, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    region = gdk_cairo_region_create_from_surface(target);
    cairo_region_translate(region, x0, y0);
    cairo_surface_destroy(target);
    cairo_surface_destroy(mask);
  } else {
    region = cairo_region_create();
  }
  add_input_box(region, placement_.input_box);
  for (const platform::LogicalRect& box : input_boxes_) add_input_box(region, box);
  gtk_widget_input_shape_combine_region(window_, region);
  cairo_region_destroy(region);
  shaping_ = true;
}

void LoopOverlay::set_input_boxes(std::vector<platform::LogicalRect> boxes) {
  input_boxes_ = std::move(boxes);
  if (shaping_) apply_shape();
}

void LoopOverlay::leave_page() {
  if (!beneath_) return;
  beneath_ = false;
  placement_.beneath = false;
  if (shown_) damage(box_, true);
}

void LoopOverlay::on_unmap(GtkWidget*, void* data) { static_cast<LoopOverlay*>(data)->hide(); }

void LoopOverlay::on_load_changed(GtkWidget*, int event, void* data) {
  auto* self = static_cast<LoopOverlay*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    if (self->keep_through_load_) {
      self->leave_page();
    } else {
      self->hide();
    }
  }
  if (event == WEBKIT_LOAD_COMMITTED) self->keep_through_load_ = false;
}

}  // namespace wimbler::linux_platform
