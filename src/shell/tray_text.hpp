#pragma once
// The texts of the tray: the one-line guard status (also the tooltip and the settings page's summary)
// and the next-reminder line.

#include <string>
#include <vector>

#include "state/app_state.hpp"

namespace wimbler {

// The status line from the guard settings and the live state (the caller holds the runtime lock).
std::string guard_status_line(const GuardConfig& guard, const RuntimeState& runtime);
// The same from the application state: a settings snapshot, then the runtime lock.
std::string guard_status_text(const AppState& state);

// "Lumo Kest — {status}".
std::string tray_tooltip(const std::string& status);

// "No reminders set", or "Next: {time} · {message cut to 28 characters}" for the enabled reminder
// with the smallest fire time (the first in the list among equal ones).
std::string next_reminder_line(const std::vector<Reminder>& reminders);

}  // namespace wimbler
