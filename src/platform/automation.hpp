#pragma once
// Automation: the accessibility view of other programs' windows, shaped the way the Site Guard
// reads browsers: top-level windows, a descendant search, element properties and four patterns
// (selection item, value, window, invoke). One client serves one operation on one thread and is
// dropped at its end; elements live no longer than their client's operation.
//
// Control types use the numeric identifiers the guard's rules are written in (button 50000,
// combo box 50003, edit 50004, tab item 50019; every kind lies in 50000..50040).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace wimbler::platform {

namespace control_type {
inline constexpr int kButton = 50000;
inline constexpr int kComboBox = 50003;
inline constexpr int kEdit = 50004;
inline constexpr int kTabItem = 50019;
inline constexpr int kFirst = 50000;
inline constexpr int kLast = 50040;
}  // namespace control_type

// Screen rectangle in physical pixels; right and bottom are the last pixels inside it.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

enum class WindowVisualState { normal = 0, maximized = 1, minimized = 2 };

class SelectionItemPattern {
 public:
  virtual ~SelectionItemPattern() = default;
  virtual Result<bool> is_selected() = 0;
  virtual Status select() = 0;
};

class ValuePattern {
 public:
  virtual ~ValuePattern() = default;
  virtual Result<std::string> value() = 0;
};

class WindowPattern {
 public:
  virtual ~WindowPattern() = default;
  virtual Result<WindowVisualState> visual_state() = 0;
  virtual Status set_visual_state(WindowVisualState state) = 0;
};

// What became of an Invoke. A press the application answered was carried out (done) or not
// (refused: an error or a refusal in its answer). One whose answer never came (no answer in time,
// or the connection broke while it waited) may still be carried out, later even, by an
// application busy meanwhile. One that was never sent (the element gone, a button not showing)
// has done nothing.
enum class InvokeOutcome { done, refused, unanswered, not_sent };

struct [[nodiscard]] InvokeResult {
  InvokeOutcome outcome = InvokeOutcome::not_sent;
  std::string failure;  // why, unless done
  bool ok() const { return outcome == InvokeOutcome::done; }
  const std::string& error() const { return failure; }
};

class InvokePattern {
 public:
  virtual ~InvokePattern() = default;
  virtual InvokeResult invoke() = 0;
};

class Element {
 public:
  virtual ~Element() = default;
  // The window class; for top-level windows on Linux, the toolkit name of the application.
  virtual Result<std::string> class_name() = 0;
  virtual Result<std::string> name() = 0;
  virtual Result<std::uint32_t> process_id() = 0;
  virtual Result<int> control_type() = 0;
  virtual Result<bool> is_control_element() = 0;
  // Whether both handles denote the same element.
  virtual Result<bool> same_as(Element& other) = 0;
  // Physical screen pixels. An element of no size reads as an empty rectangle (right < left or
  // bottom < top), not as a failure.
  virtual Result<Rect> bounding_rectangle() = 0;
  virtual Result<bool> is_offscreen() = 0;
  virtual Result<std::vector<std::int32_t>> runtime_id() = 0;
  // The native window behind a top-level window (an X window id on Linux).
  virtual Result<std::uint64_t> native_window() = 0;
  virtual Status set_focus() = 0;

  // Patterns: nullptr when the element does not offer the pattern. A pattern lives as long as
  // its element.
  virtual SelectionItemPattern* selection_item() = 0;
  virtual ValuePattern* value_pattern() = 0;
  virtual WindowPattern* window_pattern() = 0;
  virtual InvokePattern* invoke_pattern() = 0;
};

using ElementPtr = std::shared_ptr<Element>;

// One client.
class Automation {
 public:
  virtual ~Automation() = default;
  // The top-level windows of the desktop in order (our own process's windows left out). Errors
  // when the desktop cannot be read; a walk that fails part-way gives the windows read so far.
  virtual Result<std::vector<ElementPtr>> top_level_windows() = 0;
  // Elements below root in document order (root itself excluded) that may be of the wanted
  // control type: a source may hand out more kinds than asked for, never fewer. The contents of
  // web pages are never included. Errors when the search cannot run.
  virtual Result<std::vector<ElementPtr>> descendants(Element& root, int wanted_control_type) = 0;
  // A hint: descendants() of each of the roots is asked for next, for each of the control types,
  // and then the names, selection and values of what it finds. A source may read all of that at
  // once, ahead. What was read ahead is used once, soon after, and only while no client has
  // changed anything in the applications since; whatever it lacks is read when asked.
  virtual void read_ahead(const std::vector<ElementPtr>& /*roots*/, const std::vector<int>& /*control_types*/) {}
  // A hint as read_ahead() gives: the names of these elements are asked for next.
  virtual void read_names_ahead(const std::vector<ElementPtr>& /*elements*/) {}
};

// The process-wide accessibility service that hands out clients.
class AutomationService {
 public:
  virtual ~AutomationService() = default;
  // A new client, or the error that prevents one (its text says why).
  virtual Result<std::unique_ptr<Automation>> create_client() = 0;
  // Runs a whole operation with a new client on the thread the service does its work on, and
  // waits for it: its calls then need no hand-over each. The operation must not wait long (other
  // operations queue behind it). Errors, without running it, when no client can be made.
  virtual Status with_client(const std::function<void(Automation&)>& operation) = 0;
  // Asks the desktop session to turn accessibility on, so that programs started from now on
  // show their windows to clients.
  virtual Status enable_accessibility() = 0;
  // Ends the service for good, as the program ends: from now on every call of its clients fails at
  // once without asking any peer, no client is made, and a connection being set up is given up. An
  // operation under way thus ends at its next call, however many it would still make; the one
  // call already waiting for its peer ends as usual (at most its time-out). Any thread, any time.
  virtual void stop() = 0;
};

}  // namespace wimbler::platform
