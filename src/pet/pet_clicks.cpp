/*
 * Turns the pointer over the pet into data and petting. cursor_probe maps the screen cursor into
 * the pet window's logical coordinates. dog_clicked counts a run of quick clicks under the runtime
 * mutex and raises the stored petting count. On the fifth quick click with no stare and no
 * reminder, it schedules a return and sends the pet away.
 */
#include "pet/pet_clicks.hpp"

#include <cmath>
#include <mutex>

#include "app/pet_orders.hpp"
#include "state/settings_store.hpp"

namespace wimbler {
namespace {

// JSON has no NaN or infinity, so these become null; a scale read of zero would produce them.
nlohmann::json finite_or_null(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

}  // namespace

nlohmann::json cursor_probe(App& app) {
  platform::Windows& windows = app.platform.windows;
  if (!windows.exists(kPetLabel)) return nullptr;
  const auto cursor = app.platform.screens.cursor_position();
  if (!cursor) return nullptr;
  const auto origin = windows.outer_position(kPetLabel);
  if (!origin) return nullptr;
  const auto scale_read = windows.scale_factor(kPetLabel);
  const double scale = scale_read ? *scale_read : 1.0;
  // Screen offset from the window origin, divided by the scale: a cursor at 300 with origin 100
  // and scale 2 gives 100.
  const double x = (static_cast<double>(cursor->x) - origin->x) / scale;
  const double y = (static_cast<double>(cursor->y) - origin->y) / scale;
  return nlohmann::json::array({finite_or_null(x), finite_or_null(y)});
}

void dog_clicked(App& app) {
  AppState* state = app.state();
  if (state == nullptr) return;
  const std::int64_t now = app.now();
  bool send_away = false;
  {
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    // More than a second since the last click starts a new run; 0 or 1 s, or a clock that went back,
    // continues it.
    if (now - rt.last_click_at > 1) {
      rt.click_count = 1;
    } else if (rt.click_count < UINT32_MAX) {
      ++rt.click_count;
    }
    rt.last_click_at = now;
    {
      std::lock_guard settings_lock(state->settings_mutex);
      // Saturates at the maximum instead of wrapping to zero.
      if (state->settings.pet_count < UINT32_MAX) ++state->settings.pet_count;
    }
    save_settings(*state, app.log);
    // The run restarts at 0. The return falls 60 seconds from now plus a random_up_to draw with a
    // bound of 60.
    if (rt.click_count >= kRapidClicks && !rt.stare_active && !rt.current_reminder) {
      rt.click_count = 0;
      rt.return_pending = true;
      rt.return_at = now + kClickReturnMin + static_cast<std::int64_t>(random_up_to(app.random, kClickReturnSpread));
      send_away = true;
    }
  }
  // The orders are emitted after the lock is released.
  if (send_away) {
    emit_pet(app, pet_order("bubble-hide"));
    emit_pet(app, pet_order("dismiss"));
  }
  refresh_tray(app);
}

}  // namespace wimbler
