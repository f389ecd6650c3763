#pragma once
// The update task: asks the updater whether a newer version is published and remembers a found one for
// the tray; when the user asked, or automatic updates are on, it waits for a quiet pet, saves what must
// survive the restart (the Site Guard's time, the version to announce), installs and restarts.
//
// Each start is one independent task. Only one of them at a time saves and installs: a task that finds
// another installing, or that sees another go ahead of it while it waits for the pet, ends with the
// line "update: another check took over the install — this one ends". A manual check never waits, so
// during an automatic one's wait it installs at once and the waiting one then ends.

#include <chrono>
#include <cstdint>
#include <string>

#include "app/app.hpp"
#include "platform/task.hpp"
#include "state/app_state.hpp"

namespace wimbler {

// An automatic run looks at the pet every 30 s and installs anyway once it has waited more than
// 1,799 s (after 1,800 s, the 61st look).
inline constexpr std::chrono::seconds kIdleRecheckEvery{30};
inline constexpr std::int64_t kIdleWaitLimit = 1'799;

// Starts update_task on the runtime and returns at once; nothing keeps, waits for or cancels the task.
void spawn_update_check(App& app, bool manual);
// The tray's "update" item: a check the user asked for.
void manual_update_check(App& app);

platform::Task update_task(App& app, bool manual);

// Asleep or off, not staring and showing no reminder card: a moment to restart in.
bool pet_idle(const RuntimeState& rt);

// The bubble of a manual check that found nothing newer.
std::string up_to_date_text(const std::string& version);

}  // namespace wimbler
