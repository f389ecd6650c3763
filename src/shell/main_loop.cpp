/*
 * Runs the one-second tick in two halves. decide_tick reads and updates RuntimeState under its
 * mutex and returns a TickDecisions value, and carry_out_tick then calls the actions with no lock
 * held. main_loop drives the pair forever against a deadline that advances 1000 ms per tick.
 */
#include "shell/main_loop.hpp"

#include <algorithm>
#include <limits>
#include <mutex>

#include "platform/task.hpp"

namespace wimbler {

TickDecisions decide_tick(AppState& state, std::int64_t now, const MainLoopActions& actions) {
  TickDecisions d;
  std::unique_lock lock(state.runtime_mutex);
  RuntimeState& rt = state.runtime;

  if (rt.countdown_active) {
    // The floor check keeps a countdown that has run past zero from wrapping below the 32-bit
    // minimum.
    if (rt.countdown_remaining > std::numeric_limits<std::int32_t>::min()) --rt.countdown_remaining;
    const std::int32_t remaining = rt.countdown_remaining;
    if (remaining > 0) {
      // The update action is called with the mutex released and the lock is taken again
      // afterwards, so the reminder, walk and update steps below still run under it.
      lock.unlock();
      if (actions.countdown_update) {
        (void)platform::run_guarded("guard", [&] { actions.countdown_update(remaining); });
      }
      lock.lock();
    } else {
      d.countdown_ended = true;
    }
  }

  std::vector<QueuedReminder> waiting;
  // Splits the queue in one pass: due entries move to the ring list, and the rest keep their order
  // in the new queue.
  for (QueuedReminder& q : rt.queued_reminders) {
    if (q.due <= now) {
      d.ring.push_back(RingItem{std::move(q.reminder), q.test});
    } else {
      waiting.push_back(std::move(q));
    }
  }
  rt.queued_reminders = std::move(waiting);

  // The next scan time advances from now, not from the previous scan time, so after a long gap one
  // scan runs and the next follows 15 seconds later.
  if (now >= rt.next_reminder_scan) {
    rt.next_reminder_scan = now + kReminderScanEvery;
    if (actions.scan_reminders) {
      (void)platform::run_guarded("reminders", [&] {
        for (Reminder& r : actions.scan_reminders(state, now)) d.ring.push_back(RingItem{std::move(r), false});
      });
    }
  }

  if (rt.walk_wanted && now >= rt.next_walk_check) {
    // With the pet asleep and free and no alarm waiting, the first reminder of this tick's ring list
    // rings when the decisions are carried out, just before the walk-out would be sent: the walk would
    // take the pet away before its card is shown. The walk waits as it does for a card.
    const bool reminder_rings = !d.ring.empty() && !rt.pending_alarm;
    if (rt.phase == Phase::Sleep && !rt.stare_active && !rt.current_reminder && !reminder_rings) {
      rt.walk_wanted = false;
      d.walk_out = true;
    } else {
      // A blocked walk is retried 300 seconds later rather than on the next tick.
      rt.next_walk_check = now + kWalkRetryAfter;
    }
  }

  if (rt.return_pending && now >= rt.return_at && rt.phase == Phase::Off && rt.pet_wanted) {
    rt.return_pending = false;
    d.pet_returns = true;
  }

  if (now >= rt.next_update_check) {
    rt.next_update_check = now + kUpdateCheckEvery;
    d.update_check = true;
  }
  return d;
}

void carry_out_tick(const TickDecisions& d, const MainLoopActions& actions) {
  using platform::run_guarded;
  if (d.countdown_ended && actions.on_countdown_fired) (void)run_guarded("guard", actions.on_countdown_fired);
  if (actions.fire_reminder) {
    for (const RingItem& item : d.ring) {
      (void)run_guarded("reminders", [&] { actions.fire_reminder(item.reminder, item.test); });
    }
  }
  if (d.walk_out) {
    if (actions.log) actions.log->append("walk: leaving");
    if (actions.walk_out) (void)run_guarded("pet", actions.walk_out);
  }
  if (d.pet_returns) {
    if (actions.log) actions.log->append("walk: returning");
    if (actions.pet_returns) (void)run_guarded("pet", actions.pet_returns);
  }
  if (d.update_check && actions.spawn_update_check) (void)run_guarded("updates", actions.spawn_update_check);
}

void main_loop_tick(AppState& state, std::int64_t now, const MainLoopActions& actions) {
  carry_out_tick(decide_tick(state, now, actions), actions);
}

platform::Task main_loop(platform::Runtime& runtime, AppState& state, MainLoopActions actions) {
  std::int64_t deadline = runtime.monotonic_ms();
  for (;;) {
    (void)platform::run_guarded("main loop", [&] { main_loop_tick(state, runtime.unix_seconds(), actions); });
    // Deadlines advance by a fixed 1000 ms, and a late tick makes the wait clamp to 0. Example: a
    // first tick at T that takes 2500 ms leaves T+1000 and T+2000 behind, so two waits are 0 and
    // the next is about 500 ms, up to T+3000.
    deadline += 1000;
    const std::int64_t wait = std::max<std::int64_t>(0, deadline - runtime.monotonic_ms());
    co_await platform::sleep_for(runtime, platform::Duration(wait));
  }
}

}  // namespace wimbler
