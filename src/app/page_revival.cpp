/*
 * Spaces out reloads of a window's page after its web process ends. next_revival_wait advances a
 * per-label backoff record. revive_page reads that record under the runtime mutex and marks the
 * label waiting, so repeat end reports are ignored. It then schedules the reload on the runtime
 * timer and hops onto the event loop to clear the flag and load.
 */
#include "app/page_revival.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include <fmt/format.h>

namespace wimbler {
namespace {

// The step at which the wait reaches its longest (1 s << 6 is beyond a minute).
constexpr std::uint32_t kLastStep = 6;

}  // namespace

platform::Duration next_revival_wait(PageRevival& revival, std::int64_t now_ms) {
  // A page that was loaded at least kPageSteady ago starts over at 1 s; load_at_ms holds when the
  // previous reload was due.
  if (revival.step > 0 && now_ms - revival.load_at_ms >= kPageSteady.count()) revival.step = 0;
  // At step 3 this gives 1 s times 8, which is 8 s. Step 6 would give 64 s, which is capped at 60
  // s.
  const platform::Duration wait = std::min(kFirstRevivalWait * (1 << revival.step), kLongestRevivalWait);
  revival.step = std::min(revival.step + 1, kLastStep);
  revival.load_at_ms = now_ms + wait.count();
  return wait;
}

void revive_page(App& app, const std::string& label, const std::string& reason, std::function<void()> load) {
  AppState* state = app.state();
  if (state == nullptr) return;
  platform::Duration wait{};
  {
    std::lock_guard lock(state->runtime_mutex);
    PageRevival& revival = state->runtime.page_revivals[label];
    if (revival.waiting) return;
    wait = next_revival_wait(revival, app.runtime.monotonic_ms());
    revival.waiting = true;
  }
  app.log.append(fmt::format("page {}: its web process {}; loading it again in {} s", label, reason,
                             wait.count() / 1000));
  app.runtime.after(wait, [&app, label, load = std::move(load)] {
    (void)app.platform.loop.post([&app, label, load] {
      AppState* now_state = app.state();
      if (now_state == nullptr) return;
      {
        std::lock_guard lock(now_state->runtime_mutex);
        // The flag is cleared before load, so an end reported during the new load schedules
        // another revival.
        now_state->runtime.page_revivals[label].waiting = false;
      }
      if (app.platform.windows.exists(label)) load();
    });
  });
}

}  // namespace wimbler
