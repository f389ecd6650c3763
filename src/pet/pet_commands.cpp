#include "pet/pet_commands.hpp"

#include <memory>
#include <mutex>

#include "pet/pet_choice.hpp"
#include "pet/pet_clicks.hpp"
#include "pet/pet_geometry.hpp"
#include "pet/pet_tv.hpp"
#include "pet/phase_handling.hpp"
#include "shell/command_args.hpp"
#include "state/settings_store.hpp"

namespace wimbler {
namespace {

// The application, or the rejection a command gets before the state is managed.
Result<App*> app_for(const AppLookup& lookup, std::string_view command) {
  App* app = lookup ? lookup() : nullptr;
  static const ManagedState none;
  auto state = app_state_arg(app != nullptr ? app->managed : none, command);
  if (!state) return Error{state.error()};
  return app;
}

using Handler = std::function<CommandResult(App&, const nlohmann::json& args)>;

void add(CommandTable& table, const std::shared_ptr<AppLookup>& lookup, const char* name, Handler run) {
  table.add(name, [lookup, name, run = std::move(run)](const nlohmann::json& args) -> CommandResult {
    auto app = app_for(*lookup, name);
    if (!app) return Error{app.error()};
    return run(**app, args);
  });
}

const nlohmann::json kNull = nullptr;

}  // namespace

nlohmann::json dog_ready(App& app) {
  AppState& state = *app.state();
  std::string phase;
  bool wanted = false;
  {
    std::lock_guard lock(state.runtime_mutex);
    phase = state.runtime.phase;
    wanted = state.runtime.pet_wanted;
  }
  const Settings settings = settings_snapshot(state);
  return nlohmann::json{{"phase", phase},
                        {"wanted", wanted},
                        {"geometry", pet_geometry(app).to_value()},
                        {"pet", settings.pet},
                        {"pick_pet", wanted && !settings.pet_chosen}};
}

void add_pet_commands(CommandTable& table, AppLookup app) {
  auto lookup = std::make_shared<AppLookup>(std::move(app));

  // Arguments are decoded first: a missing or mistyped one is refused before anything happens.
  table.add("phase_changed", [lookup](const nlohmann::json& args) -> CommandResult {
    auto phase = text_arg(args, "phase", "phase_changed");
    if (!phase) return Error{phase.error()};
    auto a = app_for(*lookup, "phase_changed");
    if (!a) return Error{a.error()};
    on_phase_changed(**a, *phase);
    return kNull;
  });
  table.add("set_size", [lookup](const nlohmann::json& args) -> CommandResult {
    auto factor = number_arg(args, "factor", "set_size");
    if (!factor) return Error{factor.error()};
    auto a = app_for(*lookup, "set_size");
    if (!a) return Error{a.error()};
    set_pet_size(**a, clamp_pet_factor(*factor));
    return kNull;
  });
  table.add("bubble_action", [lookup](const nlohmann::json& args) -> CommandResult {
    auto id = text_arg(args, "id", "bubble_action");
    if (!id) return Error{id.error()};
    auto a = app_for(*lookup, "bubble_action");
    if (!a) return Error{a.error()};
    bubble_action(**a, *id);
    return kNull;
  });
  table.add("tv_state", [lookup](const nlohmann::json& args) -> CommandResult {
    auto open = bool_arg(args, "open", "tv_state");
    if (!open) return Error{open.error()};
    auto reason = text_arg(args, "reason", "tv_state");
    if (!reason) return Error{reason.error()};
    auto a = app_for(*lookup, "tv_state");
    if (!a) return Error{a.error()};
    tv_state(**a, *open, *reason);
    return kNull;
  });
  table.add("tv_open_browser", [lookup](const nlohmann::json& args) -> CommandResult {
    auto id = text_arg(args, "id", "tv_open_browser");
    if (!id) return Error{id.error()};
    auto a = app_for(*lookup, "tv_open_browser");
    if (!a) return Error{a.error()};
    tv_open_browser(**a, *id);
    return kNull;
  });
  table.add("tv_hint_done", [lookup](const nlohmann::json& args) -> CommandResult {
    auto reason = text_arg(args, "reason", "tv_hint_done");
    if (!reason) return Error{reason.error()};
    auto a = app_for(*lookup, "tv_hint_done");
    if (!a) return Error{a.error()};
    tv_hint_done(**a, *reason);
    return kNull;
  });

  add(table, lookup, "dog_ready", [](App& a, const nlohmann::json&) -> CommandResult { return dog_ready(a); });
  add(table, lookup, "dog_geometry",
      [](App& a, const nlohmann::json&) -> CommandResult { return pet_geometry(a).to_value(); });
  add(table, lookup, "cursor_probe", [](App& a, const nlohmann::json&) -> CommandResult { return cursor_probe(a); });
  add(table, lookup, "dog_clicked", [](App& a, const nlohmann::json&) -> CommandResult {
    dog_clicked(a);
    return kNull;
  });
  add(table, lookup, "drag_ended", [](App&, const nlohmann::json&) -> CommandResult { return kNull; });
  add(table, lookup, "tv_hint_check",
      [](App& a, const nlohmann::json&) -> CommandResult { return nlohmann::json(tv_hint_check(a)); });
}

}  // namespace wimbler
