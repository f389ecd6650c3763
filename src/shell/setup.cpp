/*
 * Runs start-up. data_folder picks the folder from the environment. setup_app then creates it,
 * points the log there, loads settings.json, manages a new AppState and saves the settings back.
 * Last it creates the tray with a basic menu, whose quit item goes through on_tray_menu_event.
 */
#include "shell/setup.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "shell/config.hpp"
#include "shell/windows.hpp"
#include "state/settings_store.hpp"

namespace wimbler {

Result<std::filesystem::path> data_folder(const EnvLookup& env) {
  const auto data = env("XDG_DATA_HOME");
  // Only absolute paths count: an empty or relative XDG_DATA_HOME, such as "data", is skipped and
  // HOME is tried instead.
  if (data && !data->empty() && data->front() == '/') return std::filesystem::path(*data) / config::kIdentifier;
  const auto home = env("HOME");
  if (home && !home->empty() && home->front() == '/') {
    return std::filesystem::path(*home) / ".local" / "share" / config::kIdentifier;
  }
  return fail("the local data folder cannot be determined: neither XDG_DATA_HOME nor HOME is set");
}

platform::Menu basic_tray_menu(const App& app) {
  const AppState* state = app.state();
  // Falls back to the built-in version when no state is managed yet.
  const std::string version = state ? state->version : config::kVersion;
  return {
      platform::MenuItem::plain("version", fmt::format("{} {}", config::kProductName, version), false),
      platform::MenuItem::separator(),
      platform::MenuItem::plain("quit", fmt::format("Quit {}", config::kProductName)),
  };
}

void on_tray_menu_event(App& app, const std::string& id) {
  if (id == "quit") {
    app.log.append("quit");
    quit_app(app);
  }
}

Status setup_app(App& app) {
  auto folder = data_folder([](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  });
  if (!folder) return fail(folder.error());
  (void)create_private_folder(*folder);
  app.log.set_path(*folder / "wimbler.log");
  const auto settings_path = *folder / "settings.json";
  Settings settings = load_settings(settings_path, system_clock(), app.log);
  const std::int64_t now = unix_now();
  auto state = std::make_unique<AppState>(settings_path, std::move(settings), config::kVersion,
                                          RuntimeState::initial(now));
  app.managed.manage(std::move(state));
  // Saving right after the load writes the loaded settings back. The state must be managed before
  // basic_tray_menu reads its version.
  if (AppState* s = app.state()) save_settings(*s, app.log);

  platform::TraySpec tray;
  tray.id = "main";
  tray.title = config::kProductName;
  tray.menu = basic_tray_menu(app);
  tray.on_menu_event = [&app](const std::string& id) { on_tray_menu_event(app, id); };
  // A tray that cannot be created fails the whole setup with the platform's error.
  if (auto created = app.platform.tray.create(std::move(tray)); !created) return created;

  app.log.append(fmt::format("launch v={}", config::kVersion));
  return {};
}

}  // namespace wimbler
