#pragma once
// The small desktop operations every subsystem shares: the work area, showing, hiding, restoring and
// focusing a window by label, opening an address in the default browser and quitting.

#include <string>

#include "app/app.hpp"
#include "base/result.hpp"

namespace wimbler {

// Logical pixels; scale is physical pixels per logical pixel.
struct WorkArea {
  double x = 0;
  double y = 0;
  double width = 1280;
  double height = 720;
  double scale = 1;
};

// The primary monitor's work area; else the first monitor's; else 1280 x 720 at scale 1. Any thread.
WorkArea work_area(const App& app);

Status show_window(App& app, const std::string& label);
Status hide_window(App& app, const std::string& label);
Status unminimize_window(App& app, const std::string& label);
Status focus_window(App& app, const std::string& label);

// Opens an absolute http or https address in the default browser; logs "open url failed: {}".
void open_in_browser(App& app, const std::string& url);
// Asks the framework to exit with code 0 (through the run-event handling).
void quit_app(App& app);

}  // namespace wimbler
