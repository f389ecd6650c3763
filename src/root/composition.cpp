/*
 * Builds the program's one command table from each subsystem's command lists, hands page calls to
 * it, installs the App hooks and routes tray and window events to the subsystem that owns them.
 * Every hook and handler captures the App by reference, so the App must outlive them all.
 * connect_hooks has to run before any lower subsystem calls a hook, since the hooks are empty
 * until then.
 */
#include "root/composition.hpp"

#include "root/readout_catalogue.hpp"
#include "guard/chase_decision.hpp"
#include "guard/guard_alarm.hpp"
#include "guard/guard_commands.hpp"
#include "pet/pet_choice.hpp"
#include "pet/page_rest.hpp"
#include "pet/pet_commands.hpp"
#include "app/pet_orders.hpp"
#include "pet/pet_window.hpp"
#include "reminders/reminder_commands.hpp"
#include "shell/exit.hpp"
#include "shell/quit_commands.hpp"
#include "shell/shell_commands.hpp"
#include "shell/tray.hpp"
#include "shell/windows.hpp"

namespace wimbler {

CommandTable program_commands() {
  // Groups are added in a fixed order under their group names; a bad or repeated name makes the
  // build fail rather than shadow an earlier command.
  CommandTable table;
  table.add("shell", shell_commands());
  table.add("shell", settings_readout_commands(readout_catalogue()));
  table.add("shell", quit_commands());
  table.add("pet", pet_commands());
  table.add("guard", guard_commands());
  table.add("reminders", reminder_commands());
  return table;
}

void invoke_command(const CommandTable& table, App* app, const platform::CommandCall& call, platform::Reply reply) {
  // The reply reaches reject_unknown_command only when the table does not take the call.
  if (!table.dispatch(app, call, reply)) platform::reject_unknown_command(call, std::move(reply));
}

void connect_hooks(App& app) {
  // Each hook is a thin lambda over &app, so a lower subsystem can reach a higher one without
  // including its header.
  app.hooks.rebuild_tray = [&app] { rebuild_tray(app); };
  app.hooks.open_settings = [&app](const std::string& tab) { show_settings_window(app, tab); };
  app.hooks.pet_bubble = [&app](const std::string& text, const std::string& ok_title) {
    emit_pet(app, bubble_order(text, {{"ok", ok_title}}));
  };
  app.hooks.show_pet_window = [&app] { show_pet_window(app); };
  app.hooks.raise_pet_window = [&app] { raise_pet_window(app); };
  app.hooks.pet_freed = [&app] { apply_deferred_pick(app); };
  app.hooks.pet_window_scale = [&app] { return pet_window_scale(app); };
  app.hooks.pet_stance = [&app] { return pet_stance(app); };
  app.hooks.place_pet_window = [&app](Point top_left) { place_pet_window(app, top_left); };
  app.hooks.close_tabs_at_hit = [&app](std::uint64_t chase_id, const GuardConfig& config) {
    close_tabs_at_hit(app, chase_id, config);
  };
  app.hooks.start_waiting_stare = [&app](const PendingAlarm& alarm) { delayed_stare_task(app, alarm); };
  // The same call as the main loop's countdown action, with false.
  app.hooks.end_countdown_at_once = [&app] { on_countdown_fired(app, false); };
}

void on_tray_menu_event(App& app, const std::string& id) {
  // The pet's items are tried only when the shell did not take the id; the pet's answer is not
  // needed because the tray is refreshed either way.
  if (!on_shell_tray_item(app, id)) (void)on_pet_tray_item(app, id);
  // A check item flips itself when clicked, whether or not the click changed anything: the menu
  // shows the stored state again after every click.
  refresh_tray(app);
}

void on_window_event(App& app, platform::WindowEvent& event) {
  // Only the destroyed, pointer and page-ended events of the pet window stop here; every other
  // event, from any window, falls to the shell.
  if (event.label() == kPetLabel) {
    switch (event.kind()) {
      case platform::WindowEventKind::Destroyed:
        on_pet_window_destroyed(app);
        return;
      case platform::WindowEventKind::PointerPressed:
      case platform::WindowEventKind::PointerMoved:
      case platform::WindowEventKind::PointerReleased:
        on_pet_pointer(app, event);
        return;
      case platform::WindowEventKind::PageEnded:
        on_pet_page_ended(app, event.reason());
        return;
      default:
        break;
    }
  }
  on_shell_window_event(app, event);
}

}  // namespace wimbler
