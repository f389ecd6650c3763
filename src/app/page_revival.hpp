#pragma once
// A window's page whose web process ended by itself (a crash, the system short of memory) is loaded
// again after a wait: 1 s after the first end, twice as long after each end that follows within a
// minute of the page's last load, at most a minute; a page that stayed up for a minute starts again
// at 1 s. Each end is logged once, with its reason and the wait.

#include <functional>
#include <string>

#include "app/app.hpp"
#include "platform/runtime.hpp"
#include "state/runtime_records.hpp"

namespace wimbler {

inline constexpr platform::Duration kFirstRevivalWait{1'000};
inline constexpr platform::Duration kLongestRevivalWait{60'000};
// Up this long since its last load, a page that ends again starts the waits afresh.
inline constexpr platform::Duration kPageSteady{60'000};

// The wait before loading again a page whose web process ended at `now_ms` (monotonic); the record
// moves on a step.
platform::Duration next_revival_wait(PageRevival& revival, std::int64_t now_ms);

// Logs the end of the page in the window `label` and runs `load` on the event loop after the wait,
// while the window exists. An end reported while a load is planned changes nothing. Any thread, no
// state mutex held.
void revive_page(App& app, const std::string& label, const std::string& reason, std::function<void()> load);

}  // namespace wimbler
