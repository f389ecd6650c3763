#pragma once
// Ringing a reminder on the pet: the pet stares, barks three times and holds up the card until the
// user clicks "Done". A reminder that cannot ring now (the pet away, busy with a stare, an alarm
// waiting or another card up) waits in the queue and is retried every 5 s by the main loop.

#include <chrono>
#include <cstdint>
#include <string>

#include "app/app.hpp"
#include "platform/task.hpp"
#include "state/app_state.hpp"
#include "state/log.hpp"

namespace wimbler {

inline constexpr std::int64_t kReminderRetryAfter = 5;  // seconds a queued reminder waits
inline constexpr std::uint32_t kReminderBarkLimit = 3;
inline constexpr std::chrono::milliseconds kReminderNoticeDelay{350};
inline constexpr std::size_t kReminderLogChars = 40;

// Rings the reminder now when the pet is asleep and free, else queues it for 5 s (showing the pet and
// sending "start" when it is away). Wants the pet on screen and drops a planned return either way.
// Runtime worker or event-loop thread, with no mutex held.
void fire_reminder(App& app, Reminder reminder, bool test);

// The notice 350 ms after a reminder stare reached the page, sent only while the pet is in "stareIn" by
// then.
void spawn_reminder_notice_task(App& app);

// The health nudge's card was dismissed: last_fired of the health settings := now, saved.
void mark_health_fired(AppState& state, std::int64_t now, LogFile& log);

// The card's "Done": the shown reminder ends (its card hides, a health nudge is marked fired).
// Nothing happens when no reminder is shown. Event-loop thread.
void reminder_done(App& app);

// "reminder: sequence + bubble [(test) ]\"{first 40 characters}\"".
std::string reminder_ring_log_line(const Reminder& reminder, bool test);

}  // namespace wimbler
