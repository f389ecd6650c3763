/*
 * Thin wrappers over the platform's screens, windows, opener and run loop; only work_area and
 * open_in_browser add logic.
 */
#include "app/desktop.hpp"

#include <fmt/format.h>

#include "platform/web_address.hpp"

namespace wimbler {

WorkArea work_area(const App& app) {
  std::optional<platform::Monitor> monitor = app.platform.screens.primary_monitor();
  if (!monitor) {
    const auto all = app.platform.screens.monitors();
    if (!all.empty()) monitor = all.front();
  }
  if (!monitor) return WorkArea{};
  // Platform pixels are divided by the scale to give logical ones; for example a width of 2880 at
  // scale 2.0 gives 1440. A non-positive scale is treated as 1.0.
  const double scale = monitor->scale > 0 ? monitor->scale : 1.0;
  const auto& r = monitor->work_area;
  return WorkArea{r.x / scale, r.y / scale, r.width / scale, r.height / scale, scale};
}

Status show_window(App& app, const std::string& label) { return app.platform.windows.show(label); }
Status hide_window(App& app, const std::string& label) { return app.platform.windows.hide(label); }
Status unminimize_window(App& app, const std::string& label) { return app.platform.windows.unminimize(label); }
Status focus_window(App& app, const std::string& label) { return app.platform.windows.focus(label); }

void open_in_browser(App& app, const std::string& url) {
  // The address is checked before opening; either failure is only logged, and nothing returns to
  // the caller.
  Status opened = platform::check_web_address(url);
  if (opened) opened = app.platform.opener.open(url);
  if (!opened) app.log.append(fmt::format("open url failed: {}", opened.error()));
}

void quit_app(App& app) { app.platform.run.request_exit(0); }

}  // namespace wimbler
