#pragma once
// Where the pet's phase handling hands over to the Site Guard's alarm: the stare that waited for the
// pet to fall asleep, and a countdown that ends as soon as it starts (a 0 s countdown). Declared
// here, implemented by the guard (guard/guard_alarm.cpp).

#include "app/app.hpp"
#include "state/runtime_records.hpp"

namespace wimbler {

// The pet fell asleep while an alarm waited: the stare begins 600 ms later with its rules, threshold
// and test flag. Called with no mutex held.
void start_waiting_stare(App& app, const PendingAlarm& alarm);

// A countdown of 0 s ends at once, as its zero would (not a tap). Called with no mutex held.
void end_countdown_at_once(App& app);

}  // namespace wimbler
