#pragma once
// Plain records held in RuntimeState whose behaviour belongs to the guard, the reminders and the chase.

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace wimbler
