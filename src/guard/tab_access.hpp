#pragma once
// Searching a browser window and acting on its tabs, shared by the guard poll, the tab locator and
// the tab closer.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation.hpp"

namespace wimbler {

// Blocks the calling thread (production: std::this_thread::sleep_for; tests record the waits).
using SleepFn = std::function<void(std::chrono::milliseconds)>;

// The control elements of that type below root, in document order; one pass. Empty when the
// search fails or any candidate's identity, control type or control flag cannot be read, or a
// control type lies outside the known range.
std::vector<platform::ElementPtr> find_descendants(platform::Automation& client, platform::Element& root,
                                                   int control_type);

std::vector<platform::ElementPtr> find_tab_items(platform::Automation& client, platform::Element& window);
// The same search, but none when it fails: then it is not known which tabs the window holds (a
// stalled browser), which an empty list would claim.
std::optional<std::vector<platform::ElementPtr>> read_tab_items(platform::Automation& client,
                                                                platform::Element& window);

// False when the tab offers no selection or the read fails.
bool is_tab_selected(platform::Element& tab);

enum class SelectOutcome { selected, pattern_unavailable, failed };
struct SelectResult {
  SelectOutcome outcome;
  std::string error;  // set when failed
};
SelectResult select_tab(platform::Element& tab);

// Restores a minimised window and then waits 300 ms; does nothing otherwise.
void restore_if_minimized(platform::Element& window, const SleepFn& sleep);

// The address in the window's address bar: the first edit, then combo box, whose trimmed value
// looks like an address.
std::optional<std::string> read_address_bar(platform::Automation& client, platform::Element& window);

// Whether a trimmed address-bar value is accepted as an address.
bool looks_like_address(std::string_view value);

}  // namespace wimbler
