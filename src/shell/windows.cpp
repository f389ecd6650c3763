/*
 * Opens the auxiliary windows by label. An existing window is brought forward; otherwise a
 * fixed-size, always-on-top window is created centred on the work area. The two wrappers then send
 * their page an event with the window's label.
 */
#include "shell/windows.hpp"

#include <fmt/format.h>

#include "app/desktop.hpp"

namespace wimbler {

std::optional<std::string> open_window(App& app, const std::string& label, const std::string& page,
                                       const std::string& title, double width, double height) {
  // The show, restore and focus results are ignored; the label is returned either way.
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
  // Centres on the work area, so a 560-wide window on an area at x 0 and 1920 wide starts at x
  // 680.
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

void show_settings_window(App& app, const std::string& tab) {
  const auto& w = SETTINGS_WINDOW;
  // The tab event is sent only when a window exists or was just created; on a failed build nothing
  // is emitted.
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

}  // namespace wimbler
