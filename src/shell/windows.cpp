#include "shell/windows.hpp"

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
  const double scale = monitor->scale > 0 ? monitor->scale : 1.0;
  const auto& r = monitor->work_area;
  return WorkArea{r.x / scale, r.y / scale, r.width / scale, r.height / scale, scale};
}

Status show_window(App& app, const std::string& label) { return app.platform.windows.show(label); }
Status hide_window(App& app, const std::string& label) { return app.platform.windows.hide(label); }
Status unminimize_window(App& app, const std::string& label) {
  return app.platform.windows.unminimize(label);
}
Status focus_window(App& app, const std::string& label) { return app.platform.windows.focus(label); }

std::optional<std::string> open_window(App& app, const std::string& label, const std::string& page,
                                       const std::string& title, double width, double height) {
  if (app.platform.windows.exists(label)) {
    (void)show_window(app, label);
    (void)unminimize_window(app, label);
    (void)focus_window(app, label);
    return label;
  }
  const WorkArea area = work_area(app);
  platform::WindowSpec spec;
  spec.label = label;
  spec.page = page;
  spec.title = title;
  spec.size = {width, height};
  spec.position = platform::LogicalPoint{area.x + (area.width - width) * 0.5,
                                         area.y + (area.height - height) * 0.5};
  spec.resizable = false;
  spec.minimizable = false;
  spec.maximizable = false;
  spec.always_on_top = true;
  if (auto built = app.platform.windows.create(spec); !built) {
    app.log.append(fmt::format("window {} failed: {}", label, built.error()));
    return std::nullopt;
  }
  (void)focus_window(app, label);
  return label;
}

void open_settings_window(App& app, const std::string& tab) {
  const auto& w = SETTINGS_WINDOW;
  if (auto label = open_window(app, w.label, w.page, w.title, w.width, w.height)) {
    (void)app.platform.pages.emit_to(*label, "tab", tab);
  }
}

void open_quit(App& app) {
  const auto& w = QUIT_WINDOW;
  if (auto label = open_window(app, w.label, w.page, w.title, w.width, w.height)) {
    (void)app.platform.pages.emit_to(*label, "quit-ask", nullptr);
  }
}

void open_in_browser(App& app, const std::string& url) {
  Status opened = platform::check_web_address(url);
  if (opened) opened = app.platform.opener.open(url);
  if (!opened) app.log.append(fmt::format("open url failed: {}", opened.error()));
}

void quit_app(App& app) { app.platform.run.request_exit(0); }

}  // namespace wimbler
