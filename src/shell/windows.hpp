#pragma once
// The auxiliary windows: settings and quit, created on first use, centred on the work area, and
// afterwards shown, restored and focused in place.

#include <optional>
#include <string>

#include "app/app.hpp"

namespace wimbler {

struct AuxWindow {
  const char* label;
  const char* page;
  const char* title;
  double width;
  double height;
};

inline constexpr AuxWindow SETTINGS_WINDOW{"settings", "settings.html", "Wimbler", 560, 720};
inline constexpr AuxWindow QUIT_WINDOW{"quit", "quit.html", "Quit Wimbler", 380, 230};

// Shows, restores and focuses the window when it exists; else creates it centred on the work area.
// The label, or nothing when it could not be built ("window {} failed: {}" is logged).
std::optional<std::string> open_window(App& app, const std::string& label, const std::string& page,
                                       const std::string& title, double width, double height);
// The settings window, then the event "tab" with the tab to show.
void show_settings_window(App& app, const std::string& tab);
// The quit window, then the event "quit-ask".
void open_quit(App& app);

}  // namespace wimbler
