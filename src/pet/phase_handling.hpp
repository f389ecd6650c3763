#pragma once
// What the native side does when the pet page reports a new phase: plan and drop walks, plan the
// return, start a waiting stare, announce an update, start the countdown and the reminder card on the
// bark, and ask the page to place the reminder card.

#include <string>
#include <vector>

#include "app/pet_orders.hpp"
#include "app/app.hpp"

namespace wimbler {

inline constexpr std::int64_t kWalkDelayMin = 1500;
inline constexpr std::uint64_t kWalkDelaySpread = 1200;
inline constexpr std::int64_t kReturnDelayMin = 180;
inline constexpr std::uint64_t kReturnDelaySpread = 180;
inline constexpr std::int64_t kCountdownCap = 120;

// "Closing A · B · C +2": at most three names, then the count of the others.
std::string countdown_caption(const std::vector<std::string>& names);
// The "countdown" order for a stare: a test, or the rules with the guard's countdown capped at 120 s.
PetOrder guard_countdown_order(bool test_run, const std::vector<std::string>& rules, std::uint32_t threshold,
                               std::uint32_t countdown_setting);

// The "reminder" order that shows a reminder's card (its time in local time, "9:05 PM").
PetOrder reminder_card_order(const Reminder& reminder);

// The text of the update announcement bubble.
std::string update_announcement_text(const std::string& version);

// A known phase, or any other name, which is stored and logged and only drops a planned walk.
void on_phase_changed(App& app, const PetPhase& phase);

}  // namespace wimbler
