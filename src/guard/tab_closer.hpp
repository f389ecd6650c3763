#pragma once
// Closing the tabs of the guarded sites in every browser window. A candidate (a guarded title, or
// the selected tab with a guarded address) is selected first and closed only when its address then
// confirms it; it is closed through its own close button or, failing that, with Ctrl+W sent to
// the browser window. A press the browser answered, or that never went out, may be followed by the
// keys; one whose answer never came is not (the browser may carry it out later, and the keys would
// close the next tab), however long the tab then stays. The keys go only once the tab is confirmed
// to be still listed and selected with a guarded address in the address bar, and, last, the window
// to hold the keyboard focus. A tab counts as closed only once it has been seen to leave the
// window's tab list: a list that cannot be read shows nothing. Each window where a tab closed gets
// its earlier selected tab back when that tab is still open.
//
// Blocking: runs on the blocking pool (close_tabs_job), takes no lock of the application state.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "guard/browser_windows.hpp"
#include "guard/tab_access.hpp"
#include "platform/input.hpp"
#include "state/settings.hpp"

namespace wimbler {

struct CloseReport {
  std::uint64_t closed = 0;
  // One text per event, in order, without the "guard: " the caller writes before each.
  std::vector<std::string> lines;
  bool operator==(const CloseReport&) const = default;
};

struct CloseAccess {
  BrowserAccess& browsers;
  platform::Input& input;
  SleepFn sleep;
};

// Waits of the closer.
inline constexpr std::chrono::milliseconds kAfterSelect{200};
inline constexpr std::chrono::milliseconds kAfterClose{250};
inline constexpr std::chrono::milliseconds kKeyGap{20};
// How long a closed tab may take to leave the tab list, and how often the list is read meanwhile.
inline constexpr std::chrono::milliseconds kGoneWithin{1000};
inline constexpr std::chrono::milliseconds kGoneCheckEvery{50};

CloseReport close_guarded_tabs(CloseAccess& access, GuardConfig config);

}  // namespace wimbler
