#include "pet/pet_commands.hpp"

#include <mutex>

#include "pet/chase_moves.hpp"
#include "pet/page_rest.hpp"
#include "pet/pet_choice.hpp"
#include "pet/pet_clicks.hpp"
#include "pet/pet_geometry.hpp"
#include "pet/pet_tv.hpp"
#include "pet/phase_handling.hpp"
#include "pet/sleep_loop.hpp"
#include "state/settings_store.hpp"

namespace wimbler {
namespace {

// A page that starts while a reminder's card is up (the page that showed it is gone: its web process
// ended) shows the card again, once it has its reply.
void show_card_again(App& app) {
  std::optional<Reminder> card;
  {
    std::lock_guard lock(app.state()->runtime_mutex);
    const RuntimeState& rt = app.state()->runtime;
    if (!rt.reminder_stare) card = rt.current_reminder;
  }
  if (!card) return;
  (void)app.platform.loop.post([&app, order = reminder_card_order(*card)] { emit_pet(app, order); });
}

}  // namespace

platform::PageValue dog_ready(App& app) {
  AppState& state = *app.state();
  PetPhase phase = Phase::Off;
  bool wanted = false;
  {
    std::lock_guard lock(state.runtime_mutex);
    phase = state.runtime.phase;
    wanted = state.runtime.pet_wanted;
  }
  const Settings settings = settings_snapshot(state);
  // Keys ascending, as every reply assembled here; the geometry keeps its own declared order.
  platform::PageValue reply = platform::PageValue::object();
  reply["geometry"] = pet_geometry(app).to_json();
  reply["pet"] = settings.pet;
  reply["phase"] = phase_name(phase);
  reply["pick_pet"] = wanted && !settings.pet_chosen;
  reply["rest"] = take_page_rest(app);
  show_card_again(app);
  // The TV's service: its origin, or null when the build names none.
  reply["tv_origin"] = app.camera_origin.empty() ? platform::PageValue() : platform::PageValue(app.camera_origin);
  reply["wanted"] = wanted;
  return reply;
}

CommandList pet_commands() {
  using Text = std::string;
  using Context = CommandContext;
  CommandList list;
  auto add = [&list](CommandSpec spec) { list.push_back(std::move(spec).needing_state()); };

  add(command<PetPhase>("phase_changed", {"phase"},
                        [](Context& c, const PetPhase& phase) { on_phase_changed(c.app, phase); }));
  add(command<double>("set_size", {"factor"},
                      [](Context& c, const double& factor) { set_pet_size(c.app, clamp_pet_factor(factor)); }));
  add(command<Text>("bubble_action", {"id"}, [](Context& c, const Text& id) { bubble_action(c.app, id); }));
  add(command<bool, Text>("tv_state", {"open", "reason"},
                          [](Context& c, const bool& open, const Text& reason) { tv_state(c.app, open, reason); }));
  add(command<Text>("tv_open_browser", {"id"}, [](Context& c, const Text& id) { tv_open_browser(c.app, id); }));
  add(command<Text>("tv_hint_done", {"reason"}, [](Context& c, const Text& reason) { tv_hint_done(c.app, reason); }));
  add(command<>("tv_hint_check", {}, [](Context& c) { return tv_hint_check(c.app); }));
  add(command<>("dog_ready", {}, [](Context& c) {
    prepare_sleep_loop(c.app);
    return dog_ready(c.app);
  }));
  add(command<>("dog_geometry", {}, [](Context& c) { return pet_geometry(c.app).to_json(); }));
  add(command<>("cursor_probe", {}, [](Context& c) { return cursor_probe(c.app); }));
  add(command<>("dog_clicked", {}, [](Context& c) { dog_clicked(c.app); }));
  add(command<>("drag_ended", {}, [](Context&) {}));
  // The chase's cues from the page: the window runs and pounces on them.
  add(command<Text>("run_onset", {"reason"}, [](Context& c, const Text& reason) { run_onset(c.app, reason); }));
  add(command<Text, double>("pounce_cue", {"name", "dur"},
                            [](Context& c, const Text& name, const double& dur) { pounce_cue(c.app, name, dur); }));
  // The sleeping pet drawn natively with the paused page.
  add(command<std::uint32_t, bool, SleepLoopBox, bool, bool>(
      "sleep_loop_show", {"frame", "left", "box", "shape", "beneath"},
      [](Context& c, const std::uint32_t& frame, const bool& left, const SleepLoopBox& box, const bool& shape,
         const bool& beneath) { return sleep_loop_show(c.app, frame, left, box, shape, beneath); }));
  add(command<>("sleep_loop_take", {}, [](Context& c) { return sleep_loop_take(c.app); }));
  add(command<>("sleep_loop_hide", {}, [](Context& c) { sleep_loop_hide(c.app); }));
  return list;
}

}  // namespace wimbler
