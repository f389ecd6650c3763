/*
 * Answers monitor and pointer queries by running GDK calls on the event-loop thread through
 * loop_.call, then turning GDK's logical coordinates into physical pixels by multiplying by the
 * integer scale factor. When a loop call fails, the monitor queries give no primary monitor or an
 * empty list, while cursor_position passes the failure on.
 */
#include "platform/linux/gtk_screens.hpp"

#include <gtk/gtk.h>

namespace wimbler::linux_platform {
namespace {

platform::Monitor read_monitor(GdkMonitor* monitor) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  // A monitor that reports an empty work area is given its full geometry instead, so the work area
  // is never zero-sized.
  if (work.width <= 0 || work.height <= 0) work = geometry;
  auto physical = [scale](const GdkRectangle& r) {
    // Each edge is multiplied by the same integer scale: at scale 2, a 1920x1080 area at 0,0
    // becomes 3840x2160.
    return platform::PhysicalRect{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
  };
  return {physical(geometry), physical(work), static_cast<double>(scale)};
}

}  // namespace

std::optional<platform::Monitor> GtkScreens::primary_monitor() const {
  using R = Result<std::optional<platform::Monitor>>;
  auto r = loop_.call<R>([]() -> R {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor) return std::optional<platform::Monitor>{};
    return std::optional<platform::Monitor>{read_monitor(monitor)};
  });
  // A failed loop call reads the same as a display with no primary monitor.
  return r ? *r : std::nullopt;
}

std::vector<platform::Monitor> GtkScreens::monitors() const {
  using R = Result<std::vector<platform::Monitor>>;
  auto r = loop_.call<R>([]() -> R {
    std::vector<platform::Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    // Without a default display the count is zero, so the list comes back empty.
    const int n = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < n; ++i) {
      if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(read_monitor(m));
    }
    return out;
  });
  return r ? *r : std::vector<platform::Monitor>{};
}

Result<platform::PhysicalPoint> GtkScreens::cursor_position() const {
  using R = Result<platform::PhysicalPoint>;
  return loop_.call<R>([]() -> R {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // The call fails when any link from the display to the seat to the pointer is missing.
    if (!pointer) return fail("no pointer");
    GdkScreen* screen = nullptr;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, &screen, &x, &y);
    GdkWindow* root = screen ? gdk_screen_get_root_window(screen) : nullptr;
    // The scale comes from the root window of the pointer's screen, or 1 without one: at scale 2,
    // x 100 becomes 200.
    const int scale = root ? gdk_window_get_scale_factor(root) : 1;
    return platform::PhysicalPoint{x * scale, y * scale};
  });
}

}  // namespace wimbler::linux_platform
