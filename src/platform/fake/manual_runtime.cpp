/*
 * Virtual-time scheduler: work sits in a map ordered by due time and then by sequence number, and
 * a second map from timer id to that key lets cancel find an entry. Work runs outside the mutex so
 * it can schedule or cancel more.
 */
#include "platform/fake/manual_runtime.hpp"

#include "platform/task.hpp"

#include <algorithm>

namespace wimbler::fake {

ManualRuntime::ManualRuntime(std::int64_t start_unix_ms) : unix_origin_ms_(start_unix_ms) {}

void ManualRuntime::spawn(std::function<void()> work) { after(platform::Duration(0), std::move(work)); }

void ManualRuntime::spawn_blocking(std::function<void()> work) { spawn(std::move(work)); }

// Negative delays count as zero; the sequence number is also the timer id, so items due at the
// same time run in the order they were scheduled.
platform::TimerId ManualRuntime::after(platform::Duration delay, std::function<void()> work) {
  std::lock_guard lock(mutex_);
  const std::int64_t due = now_ms_ + std::max<std::int64_t>(0, delay.count());
  const std::uint64_t seq = next_seq_++;
  queue_.emplace(Key{due, seq}, std::move(work));
  timers_.emplace(seq, Key{due, seq});
  return seq;
}

bool ManualRuntime::cancel(platform::TimerId id) {
  std::lock_guard lock(mutex_);
  auto it = timers_.find(id);
  // False for an unknown id or for work already taken off the queue to run.
  if (it == timers_.end()) return false;
  queue_.erase(it->second);
  timers_.erase(it);
  return true;
}

std::int64_t ManualRuntime::monotonic_ms() const {
  std::lock_guard lock(mutex_);
  return now_ms_;
}

std::int64_t ManualRuntime::unix_ms() const {
  std::lock_guard lock(mutex_);
  return unix_origin_ms_ + now_ms_;
}

bool ManualRuntime::run_one_due_by(std::int64_t limit) {
  std::function<void()> work;
  {
    std::lock_guard lock(mutex_);
    auto it = queue_.begin();
    if (it == queue_.end() || it->first.first > limit) return false;
    now_ms_ = std::max(now_ms_, it->first.first);
    work = std::move(it->second);
    timers_.erase(it->first.second);
    queue_.erase(it);
  }
  (void)platform::run_guarded("runtime", work);  // outside the lock: the work may schedule more
  return true;
}

// Example: at 100 with an item due at 150, advance(100) targets 200 and runs that item at 150;
// work it schedules with after(30), due at 180, runs in the same loop, and time then ends at 200.
std::size_t ManualRuntime::advance(platform::Duration delta) {
  std::int64_t target;
  {
    std::lock_guard lock(mutex_);
    target = now_ms_ + std::max<std::int64_t>(0, delta.count());
  }
  std::size_t ran = 0;
  while (run_one_due_by(target)) ++ran;
  std::lock_guard lock(mutex_);
  now_ms_ = target;
  return ran;
}

std::size_t ManualRuntime::run_ready() { return advance(platform::Duration(0)); }

std::size_t ManualRuntime::run_all(std::size_t max_items) {
  std::size_t ran = 0;
  while (ran < max_items && run_one_due_by(INT64_MAX)) ++ran;
  return ran;
}

std::size_t ManualRuntime::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::int64_t ManualRuntime::next_due_in_ms() const {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return -1;
  return queue_.begin()->first.first - now_ms_;
}

}  // namespace wimbler::fake
