#pragma once
// The auxiliary windows (settings and quit), the work area, and the small shell operations several
// parts share: showing, restoring and focusing a window, opening an address in the browser, quitting.

#include <optional>
#include <string>

#include "base/result.hpp"
#include "shell/app.hpp"

namespace wimbler {

// Logical pixels; scale is physical pixels per logical pixel.
struct WorkArea {
  double x = 0;
  double y = 0;
  double width = 1280;
  double height = 720;
  double scale = 1;
};

struct AuxWindow {
  const char* label;
  const char* page;
  const char* title;
  double width;
  double height;
};

inline constexpr AuxWindow SETTINGS_WINDOW{"settings", "settings.html", "Wimbler", 560, 720};
inline constexpr AuxWindow QUIT_WINDOW{"quit", "quit.html", "Quit Wimbler", 380, 230};

// The primary monitor's work area; else the first monitor's; else 1280 x 720 at scale 1. Any thread.
WorkArea work_area(const App& app);

Status show_window(App& app, const std::string& label);
Status hide_window(App& app, const std::string& label);
Status unminimize_window(App& app, const std::string& label);
Status focus_window(App& app, const std::string& label);

// Shows, restores and focuses the window when it exists; else creates it centred on the work area.
// The label, or nothing when it could not be built ("window {} failed: {}" is logged).
std::optional<std::string> open_window(App& app, const std::string& label, const std::string& page,
                                       const std::string& title, double width, double height);
void open_settings_window(App& app, const std::string& tab);
void open_quit(App& app);

// Opens an absolute http or https address in the default browser; logs "open url failed: {}".
void open_in_browser(App& app, const std::string& url);
// Asks the framework to exit with code 0 (through handle_run_event).
void quit_app(App& app);

}  // namespace wimbler
