#pragma once
// Finding where a guarded tab stands on screen before the pet runs to it: the first tab of a
// supported browser that belongs to a guarded site and whose address confirms it is brought to the
// front, and the point to aim at comes back in logical pixels: the tab's centre when its rectangle
// is usable, else a point in the window's tab strip. The search keeps to a 0.5 s budget and tries
// at most four candidates. It writes no log itself: its texts come back with the result.
//
// Blocking: runs on the blocking pool, takes no lock of the application state. It changes the
// browsers as it goes (restores minimised windows, selects candidates, raises the chosen window).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "guard/browser_windows.hpp"
#include "guard/tab_access.hpp"
#include "platform/automation.hpp"
#include "platform/input.hpp"
#include "state/settings.hpp"

namespace wimbler {

struct TabLocation {
  std::string exe;
  std::string title;  // the tab's full name
  double x = 0.0;     // logical screen pixels
  double y = 0.0;
  bool exact = false;  // the centre of the tab's own rectangle; false: a point in the tab strip
  bool operator==(const TabLocation&) const = default;
};

struct LocateReport {
  std::optional<TabLocation> location;
  std::vector<std::string> lines;  // each begins "locate: "; the caller writes them as they stand
};

struct LocateAccess {
  BrowserAccess& browsers;
  platform::Input& input;
  SleepFn sleep;
  // Milliseconds of a clock that never goes back.
  std::function<std::int64_t()> monotonic_ms;
};

inline constexpr std::chrono::milliseconds kLocateBudget{500};
inline constexpr std::uint32_t kLocateMaxCandidates = 4;

LocateReport locate_guarded_tab(LocateAccess& access, GuardConfig config, double scale);

// The tab's rectangle when it can serve as a target: at least 21 x 5 pixels and on screen.
std::optional<platform::Rect> usable_tab_rect(const std::optional<platform::Rect>& rect, platform::Element& tab);

}  // namespace wimbler
