/*
 * Builds and applies the full tray menu and handles its shell items. build_tray_menu reads a
 * settings snapshot, then takes the runtime mutex to read the phase and any available update, and
 * lays out the menu. rebuild_tray sets that menu and the tooltip title. on_shell_tray_item handles
 * the items the shell owns and reports whether it did.
 */
#include "shell/tray.hpp"

#include <cmath>

#include <fmt/format.h>

#include "app/config.hpp"
#include "app/desktop.hpp"
#include "shell/tray_text.hpp"
#include "shell/update_task.hpp"
#include "state/settings_store.hpp"

namespace wimbler {
namespace {

using platform::MenuItem;

// Size factors are floating point, so the size checks use a tolerance of 0.01: 0.5 checks Medium,
// while 0.42 checks no size.
bool near(double value, double target) { return std::fabs(value - target) < 0.01; }

}  // namespace

Result<platform::Menu> build_tray_menu(App& app) {
  AppState* state = app.state();
  if (state == nullptr) return fail("the application state is not managed yet");
  const Settings settings = settings_snapshot(*state);
  PetPhase phase = Phase::Off;
  std::optional<std::string> update;
  {
    std::lock_guard lock(state->runtime_mutex);
    phase = state->runtime.phase;
    update = state->runtime.update_available;
  }
  const std::string status = guard_status_text(*state);
  const bool choose = pet_choice_allowed(*state);
  const auto login = app.platform.autostart.is_enabled();
  // A failed autostart query shows "Launch at login" unchecked.
  const bool login_on = login.ok() && *login;
  const std::string& pet = settings.pet;
  const double size = settings.size_factor;

  // Puppy is checked for any pet value other than cat and bird, including empty or unknown ones,
  // so exactly one pet item is checked.
  return platform::Menu{
      MenuItem::plain("status", status, false),
      MenuItem::plain("pets", fmt::format("Petted {} times", settings.pet_count), false),
      MenuItem::plain("call", phase == Phase::Off ? "Call the puppy" : "Send for a walk"),
      MenuItem::separator(),
      MenuItem::plain("next", next_reminder_line(settings.reminders), false),
      MenuItem::plain("reminders", "Reminders\u2026"),
      MenuItem::plain("guard", "Site Guard settings\u2026"),
      MenuItem::separator(),
      MenuItem::submenu("Pet", {MenuItem::check("pet_dog", "Puppy \U0001F436", choose, pet != "cat" && pet != "bird"),
                                MenuItem::check("pet_cat", "Cat \U0001F431", choose, pet == "cat"),
                                MenuItem::check("pet_bird", "Pelican \U0001F426", choose, pet == "bird")}),
      MenuItem::submenu("Size", {MenuItem::check("size_s", "Small", true, near(size, 0.35)),
                                 MenuItem::check("size_m", "Medium", true, near(size, 0.5)),
                                 MenuItem::check("size_l", "Large", true, near(size, 0.65)),
                                 MenuItem::check("size_xl", "Giant", true, near(size, 0.85))}),
      MenuItem::check("login", "Launch at login", true, login_on),
      MenuItem::separator(),
      MenuItem::plain("update", update ? fmt::format("Install version {}\u2026", *update) : "Check for Updates\u2026"),
      MenuItem::check("autoupdate", "Update automatically", true, settings.auto_update),
      MenuItem::plain("version", fmt::format("{} {}", config::kProductName, state->version), false),
      MenuItem::separator(),
      MenuItem::plain("about", fmt::format("About {}", config::kProductName)),
      MenuItem::plain("quit", fmt::format("Quit {}", config::kProductName)),
  };
}

void rebuild_tray(App& app) {
  platform::Tray& tray = app.platform.tray;
  if (!tray.exists(kTrayId) || app.state() == nullptr) return;
  // A menu that cannot be built leaves the old menu in place, but the title is still updated.
  if (auto menu = build_tray_menu(app)) (void)tray.set_menu(kTrayId, *menu);
  (void)tray.set_title(kTrayId, tray_tooltip(guard_status_text(*app.state())));
}

bool on_shell_tray_item(App& app, const std::string& id) {
  AppState* state = app.state();
  if (id == "quit") {
    app.log.append("quit");
    quit_app(app);
  } else if (id == "reminders" || id == "guard") {
    open_settings_window(app, id);
  } else if (id == "login") {
    const auto enabled = app.platform.autostart.is_enabled();
    // When the query fails, the code enables autostart.
    if (enabled.ok() && *enabled) {
      (void)app.platform.autostart.disable();
    } else {
      (void)app.platform.autostart.enable();
    }
    refresh_tray(app);
  } else if (id == "autoupdate" && state != nullptr) {
    {
      std::lock_guard lock(state->settings_mutex);
      // Flips the stored flag under the settings mutex, then saves and refreshes outside it.
      state->settings.auto_update = !state->settings.auto_update;
    }
    save_settings(*state, app.log);
    refresh_tray(app);
  } else if (id == "about") {
    open_in_browser(app, config::kProductPage);
  } else if (id == "update") {
    manual_update_check(app);
  } else {
    // Ids not listed here, including the pet, size and call items, give false.
    return false;
  }
  return true;
}

}  // namespace wimbler
