#pragma once
// Plain records held in RuntimeState whose behaviour belongs to the guard, the reminders and the chase.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/settings.hpp"

namespace wimbler {

// A guard alarm waiting for the pet to fall asleep.
struct PendingAlarm {
  std::vector<std::string> rules;
  std::uint32_t threshold = 0;  // seconds
  bool test = false;
  bool operator==(const PendingAlarm&) const = default;
};

// A reminder waiting until the pet is on screen.
struct QueuedReminder {
  Reminder reminder;
  std::int64_t due = 0;
  bool test = false;
  bool operator==(const QueuedReminder&) const = default;
};

// A point of the pet window's top-left corner, in logical pixels.
struct Point {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Point&) const = default;
};

// The chase under way.
struct ChasePlan {
  GuardConfig config;      // the rules in force when the chase started; the tabs are closed by them
  std::uint64_t chase_id = 0;
  Point home;              // where the window stood when the chase started
  Point run_point;         // end of the run: beside the tab, at home's height
  Point pounce_point;      // top of the pounce: the paw meets the tab
  double run_secs = 0.6;   // seconds for the run out and for the run home; at least 0.6
  bool operator==(const ChasePlan&) const = default;
};

enum class DepartureKind : std::uint8_t { to_target = 0, home = 1, none = 2 };

// The window move that the pet page's next run onset starts.
struct PendingDeparture {
  std::uint64_t chase_id = 0;
  DepartureKind kind = DepartureKind::none;
  bool operator==(const PendingDeparture&) const = default;
};

// The arguments of the pet page's last sleep_loop_show: where the page's sleep clip is (CSS pixels of
// the window), whether the pet faces left and whether the window's input follows the loop.
struct SleepLoopArgs {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool left = false;
  bool shape = false;
  bool operator==(const SleepLoopArgs&) const = default;
};

// An event meant for the pet page, kept while the page is away.
struct HeldPageEvent {
  std::string event;
  nlohmann::ordered_json payload;  // keys in the order they were sent
  bool operator==(const HeldPageEvent&) const = default;
};

// resting: given back (anything sent to it wakes it); waking: loading anew; ended: its web process
// ended by itself and it is loaded again after a wait (what is sent to it meanwhile only waits).
enum class PageRestStage : std::uint8_t { awake = 0, resting = 1, waking = 2, ended = 3 };

// The pet page given back while the pet sleeps long under the program's loop, and brought back when
// anything needs it.
struct PetPageRest {
  PageRestStage stage = PageRestStage::awake;
  // The loop the program draws for the page now (none while the page draws the pet itself), and a
  // count of its changes: a rest planned for an earlier one does nothing.
  std::optional<SleepLoopArgs> loop;
  std::uint64_t loop_seq = 0;
  // Monotonic milliseconds of the last event the page was sent.
  std::int64_t last_sent_ms = 0;
  // Everything that arrived for the page while it was away, oldest first.
  std::vector<HeldPageEvent> held;
  std::uint64_t rest_timer = 0;  // the runtime timer of the planned rest, 0 for none
  // The left button held on the pet while the page is away: where it went down (window pixels),
  // until it is released or becomes a drag.
  struct Press {
    double x = 0;
    double y = 0;
  };
  std::optional<Press> press;
  // Counts the wakes: the watch over one wake does nothing once another began or it ended.
  std::uint64_t wake_seq = 0;
  std::int64_t wake_started_ms = 0;  // monotonic
};

// A window's page whose web process ended by itself, loaded again after a wait that grows while it
// keeps ending (app/page_revival.hpp).
struct PageRevival {
  std::uint32_t step = 0;       // the waits in a row so far
  std::int64_t load_at_ms = 0;  // monotonic: when the page was, or is to be, loaded again
  bool waiting = false;         // a load is planned
};

}  // namespace wimbler
