// The pet's page commands and the tray's pet items on the fake platform: choice and switch, size,
// petting and rapid clicks, the cursor probe, the TV and its hint.

#include <gtest/gtest.h>

#include "guard/guard_alarm.hpp"
#include "pet/pet_choice.hpp"
#include "pet/pet_commands.hpp"
#include "pet/pet_window.hpp"
#include "pet/sleep_loop.hpp"
#include "reminders/reminder_ring.hpp"
#include "root/composition.hpp"
#include "shell/settings_readout.hpp"
#include "shell/tray.hpp"
#include "support/commands.hpp"
#include "state/settings_store.hpp"
#include "support/pet_fixture.hpp"

namespace wimbler {
namespace {

// Each test starts with a table holding only the "pet" commands and a pet window already shown.
// call first checks that the name is in the table, so a mistyped name fails as a missing entry and
// not as a refused command.
class PetCommands : public test::PetFixture {
 protected:
  PetCommands() {
    table.add("pet", pet_commands());
    show_pet_window(app);
  }
  CommandResult call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    EXPECT_TRUE(table.contains(name)) << name << " is not in the table";
    return test::invoke_now(table, &app, name, std::move(args));
  }
  void run(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    const auto outcome = call(name, std::move(args));
    EXPECT_TRUE(outcome.ok()) << name << ": " << (outcome.ok() ? "" : outcome.error());
  }
  // Moves virtual time forward to the given Unix second, then sends dog_clicked. The ASSERT checks
  // that the clock landed exactly there, so callers pass seconds in non-decreasing order.
  void click_at(std::int64_t unix_seconds) {
    runtime.advance(std::chrono::milliseconds((unix_seconds - now()) * 1000));
    ASSERT_EQ(now(), unix_seconds);
    ASSERT_TRUE(call("dog_clicked").ok());
  }
  // A reload is seen only as the script text run in the pet window. That is how a size change (no
  // reload) is told apart from a pet switch (one reload).
  std::size_t reloads() const {
    const auto& scripts = fake.windows.windows.at("dog").scripts;
    return static_cast<std::size_t>(std::count(scripts.begin(), scripts.end(), "location.reload()"));
  }
  CommandTable table;
};

// Each refused call leaves nothing behind: no "phase →" log line and the phase still Off. A number
// for phase, text for factor, and tv_state without a reason are all turned down.
TEST_F(PetCommands, ArgumentsAreCheckedBeforeAnythingHappens) {
  const auto missing = call("phase_changed", nlohmann::json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("invalid args `phase` for command `phase_changed`"), std::string::npos);
  EXPECT_FALSE(call("phase_changed", {{"phase", 3}}).ok());
  EXPECT_FALSE(call("set_size", {{"factor", "big"}}).ok());
  EXPECT_FALSE(call("tv_state", {{"open", true}}).ok());
  EXPECT_EQ(count_in_log("phase \u2192"), 0u);
  EXPECT_EQ(rt().phase, Phase::Off);

  // A valid call answers null and sets the phase.
  EXPECT_EQ(*call("phase_changed", {{"phase", "intro"}}), nullptr);
  EXPECT_EQ(rt().phase, Phase::Intro);
}

// A name the native side does not know is kept as the page wrote it: stored, logged, answered by
// dog_ready and the read-out; it drops a planned walk like any phase but sleep, and is no known phase.
TEST_F(PetCommands, AnUnknownPhaseNameIsKeptAsItsText) {
  // Sleep is set first so that walk_wanted is true. The loop can then show that an unknown name
  // drops the planned walk.
  run("phase_changed", {{"phase", "sleep"}});
  ASSERT_TRUE(rt().walk_wanted);
  rt().pet_wanted = true;
  // "Sleep" counts as unknown because names are matched case by case.
  for (const char* name : {"someNewPhase", "Sleep", ""}) {
    SCOPED_TRACE(name);
    const auto reply = call("phase_changed", {{"phase", name}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, nullptr);
    EXPECT_EQ(rt().phase.name(), name);
    EXPECT_FALSE(rt().phase.known());
    EXPECT_NE(rt().phase, Phase::Sleep);
    EXPECT_NE(rt().phase, Phase::Off);
    // The counted log line ends right after the name, so one name's count does not also match a
    // longer name.
    EXPECT_EQ(count_in_log(std::string("phase \u2192 ") + name + "\n"), 1u);
    EXPECT_EQ((*call("dog_ready"))["phase"], name);
    EXPECT_EQ(get_settings(app, state(), ReadoutCatalogue{})["phase"], name);
  }
  EXPECT_FALSE(rt().walk_wanted) << "the planned walk is dropped";
  EXPECT_FALSE(rt().return_pending) << "only \"off\" plans the return";
  // The reminder-place order came from the first sleep; none of the unknown names sent an order.
  EXPECT_EQ(orders(), std::vector<std::string>{"reminder-place"}) << "only the sleep's";

  run("phase_changed", {{"phase", "sleep"}});
  EXPECT_EQ(rt().phase, Phase::Sleep) << "a known name after it is the known phase again";
}

// There are two refusals. With no App, the reply is "state not managed". With an App whose
// ManagedState is empty, the error must begin with the invalid-args text naming `state`, which is
// why rfind is checked at position 0.
TEST_F(PetCommands, CommandsBeforeTheStateIsManagedAreRefused) {
  const auto reply = test::invoke_now(table, nullptr, "dog_ready");
  ASSERT_FALSE(reply.ok());
  EXPECT_NE(reply.error().find("state not managed"), std::string::npos);
  ManagedState none;
  App bare{fake.framework, none, log, approved, runtime, random};
  const auto bare_reply = test::invoke_now(table, &bare, "phase_changed", {{"phase", "sleep"}});
  ASSERT_FALSE(bare_reply.ok());
  EXPECT_EQ(bare_reply.error().rfind("invalid args `state` for command `phase_changed`", 0), 0u);
}

// dog_ready reports pick_pet as true here, with the pet wanted and not yet chosen. It turns false
// once pet_wanted is cleared, with pet_chosen unchanged. dog_geometry returns the same geometry
// object that dog_ready does.
TEST_F(PetCommands, DogReadyTellsPhaseWantedGeometryPetAndPicker) {
  rt().pet_wanted = true;
  settings().pet_chosen = false;
  settings().pet = "cat";
  const nlohmann::json reply = *call("dog_ready");
  EXPECT_EQ(reply["phase"], "off");
  EXPECT_EQ(reply["wanted"], true);
  EXPECT_EQ(reply["pet"], "cat");
  EXPECT_EQ(reply["pick_pet"], true);
  EXPECT_EQ(reply["geometry"]["sky"], 110.0);
  EXPECT_EQ(*call("dog_geometry"), reply["geometry"]);

  rt().pet_wanted = false;
  EXPECT_EQ((*call("dog_ready"))["pick_pet"], false);

  // As the page receives them: the reply's keys ascending, the geometry's in its declared order.
  constexpr const char* kGeometry = R"({"width":931.0,"dog_height":520.0,"headroom":210.0,"sky":110.0,"factor":0.5})";
  // invoke_wire returns the exact text the page receives: a leading "1" and then the JSON. The
  // reply's keys are sorted, while the geometry keeps its own order, so a change to either order
  // breaks this comparison.
  EXPECT_EQ(test::invoke_wire(table, &app, "dog_ready"),
            std::string(R"(1{"geometry":)") + kGeometry +
                R"(,"pet":"cat","phase":"off","pick_pet":false,"rest":null,"tv_origin":null,"wanted":false})");
  EXPECT_EQ(test::invoke_wire(table, &app, "dog_geometry"), std::string("1") + kGeometry);
}

// tv_origin stays null until app.camera_origin is set, and then dog_ready repeats it unchanged.
TEST_F(PetCommands, DogReadyNamesTheCameraServiceOnlyWhenTheBuildHasOne) {
  EXPECT_TRUE((*call("dog_ready"))["tv_origin"].is_null()) << "a build without one names none";
  app.camera_origin = "https://cams.example.org:8443";
  EXPECT_EQ((*call("dog_ready"))["tv_origin"], "https://cams.example.org:8443");
}

// The factor is clamped at both ends: 0.1 becomes 0.25 and 1.5 becomes 1.0. It is saved to the
// settings file, which load_settings reads back. Each call sends one geometry event, so two calls
// give two events.
TEST_F(PetCommands, SizeIsClampedStoredAndTheWindowReplaced) {
  EXPECT_EQ(*call("set_size", {{"factor", 0.1}}), nullptr);
  EXPECT_EQ(settings().size_factor, 0.25);
  EXPECT_EQ(fake.windows.windows.at("dog").size.width, 465);
  run("set_size", {{"factor", 1.5}});
  EXPECT_EQ(load_settings(state().settings_path).size_factor, 1.0);
  EXPECT_EQ(fake.windows.windows.at("dog").size.height, 634);
  EXPECT_EQ(events_named("geometry"), 2u);
  EXPECT_EQ(reloads(), 0u) << "a size change is no reload";
}

// The tray's size items set fixed factors (size_xl 0.85, size_s 0.35). "call" works both ways.
// With the pet present, it sends the pet away: wanted, walk and return are cleared, and
// bubble-hide then dismiss are sent. With the phase Off and the window destroyed, it calls the pet
// back into a new window and sends start.
TEST_F(PetCommands, TraySizeAndCallItemsAct) {
  on_tray_menu_event(app, "size_xl");
  EXPECT_EQ(settings().size_factor, 0.85);
  EXPECT_EQ(fake.windows.windows.at("dog").size.height, 792);
  EXPECT_EQ(fake.windows.windows.at("dog").position.y, 248);
  on_tray_menu_event(app, "size_s");
  EXPECT_EQ(settings().size_factor, 0.35);

  rt().phase = Phase::Sleep;
  rt().pet_wanted = true;
  rt().walk_wanted = true;
  rt().return_pending = true;
  on_tray_menu_event(app, "call");
  EXPECT_FALSE(rt().pet_wanted);
  EXPECT_FALSE(rt().walk_wanted);
  EXPECT_FALSE(rt().return_pending);
  EXPECT_EQ(orders(), (std::vector<std::string>{"bubble-hide", "dismiss"}));

  rt().phase = Phase::Off;
  ASSERT_TRUE(fake.windows.destroy("dog").ok());
  on_tray_menu_event(app, "call");
  EXPECT_TRUE(rt().pet_wanted);
  EXPECT_TRUE(fake.windows.exists("dog")) << "called back into a new window";
  EXPECT_EQ(orders().back(), "start");
}

// A switch away from a sleeping pet goes through Off: the TV is closed, the planned return is
// dropped, the page is reloaded once and one log line is written.
TEST_F(PetCommands, SwitchingThePetGoesThroughOffAndReloads) {
  rt().phase = Phase::Sleep;
  rt().tv_open = true;
  rt().return_pending = true;
  on_tray_menu_event(app, "pet_bird");
  EXPECT_EQ(settings().pet, "bird");
  EXPECT_TRUE(settings().pet_chosen);
  EXPECT_EQ(rt().phase, Phase::Off);
  EXPECT_FALSE(rt().tv_open);
  EXPECT_FALSE(rt().return_pending);
  EXPECT_EQ(fake.windows.windows.at("dog").size.height, 837);
  EXPECT_EQ(reloads(), 1u);
  EXPECT_EQ(count_in_log("pet \u2192 bird"), 1u);

  // Neither picking the pet already set nor the set_pet to fox that follows adds a reload or a log
  // line.
  on_tray_menu_event(app, "pet_bird");  // the current pet
  set_pet(app, "fox");
  EXPECT_EQ(reloads(), 1u);
  EXPECT_EQ(count_in_log("pet \u2192"), 1u);
}

// Each entry makes the pet busy in a different way. While it is busy, set_pet is turned down, but
// a pick from the bubble is saved at once without a reload. The reload waits until the busy state
// clears and the pet sleeps. Scripts are cleared at the end of each round, so reloads() counts per
// round.
TEST_F(PetCommands, ASwitchIsRefusedButAPickIsKeptDuringAStareACardOrAWaitingAlarm) {
  const std::function<void()> busy[] = {
      [this] { rt().stare_active = true; },
      [this] { rt().current_reminder = Reminder{}; },
      [this] { rt().pending_alarm = PendingAlarm{{"example.com"}, 60, false}; },
  };
  for (const auto& make_busy : busy) {
    rt() = RuntimeState::initial(0);
    settings().pet = "dog";
    make_busy();
    set_pet(app, "cat");
    EXPECT_EQ(settings().pet, "dog") << "the tray's switch waits for nothing: it is refused";
    run("bubble_action", {{"id", "pet_bird"}});
    EXPECT_EQ(settings().pet, "bird") << "the picked pet is stored at once";
    EXPECT_EQ(reloads(), 0u) << "nothing disturbs the stare or the card";

    // The stare or card ends and the pet falls asleep: now the page changes to the new pet.
    rt().stare_active = false;
    rt().current_reminder.reset();
    rt().pending_alarm.reset();
    run("phase_changed", {{"phase", "sleep"}});
    EXPECT_EQ(reloads(), 1u);
    EXPECT_EQ(rt().phase, Phase::Off);
    EXPECT_FALSE(rt().deferred_pick);
    fake.windows.windows.at("dog").scripts.clear();
  }
  // Picked back to the pet on screen before it slept: no reload.
  rt() = RuntimeState::initial(0);
  rt().stare_active = true;
  run("bubble_action", {{"id", "pet_cat"}});
  run("bubble_action", {{"id", "pet_bird"}});
  rt().stare_active = false;
  run("phase_changed", {{"phase", "sleep"}});
  EXPECT_EQ(reloads(), 0u);
}

// A pick made during a reminder's card or a guard stare reloads the page with the new pet as soon as
// the pet is asleep and free, whichever of the two comes last: the card's "Done" or the stare's end
// after the pet lay down again, or the sleep after them.
TEST_F(PetCommands, APickThatWaitedIsShownOnceThePetIsAsleepAndFree) {
  // Fires a reminder and steps through the stare phases, so the reminder's card is up when the
  // pick is made.
  const auto reminder_card = [this] {
    fire_reminder(app, Reminder{}, false);
    for (const char* phase : {"stareIn", "guardBark"}) run("phase_changed", {{"phase", phase}});
    ASSERT_TRUE(rt().current_reminder);
  };
  const auto end_reminder = [this] { reminder_done(app); };
  // Starts a guard stare and fires its countdown; run_ready shows the finish, and the stare stays
  // active after that.
  const auto guard_stare = [this] {
    begin_stare(app, {"test"}, 0, true);
    for (const char* phase : {"stareIn", "guardBark"}) run("phase_changed", {{"phase", phase}});
    on_countdown_fired(app, true);
    runtime.run_ready();  // the finish is shown; the stare lasts until it is taken down
    ASSERT_TRUE(rt().stare_active);
  };
  // 2.5 s of virtual time is what this test expects to take the finished stare down.
  const auto end_stare = [this] { runtime.advance(std::chrono::milliseconds(2500)); };
  struct Case {
    const char* name;
    std::function<void()> busy;
    std::function<void()> free;
    bool asleep_first;
  };
  // asleep_first decides whether the sleep comes before the pick or only after the pet is free.
  // The reload must follow whichever of the two comes last.
  const Case cases[] = {
      {"card, sleep, Done", reminder_card, end_reminder, true},
      {"card, Done, sleep", reminder_card, end_reminder, false},
      {"stare, sleep, its end", guard_stare, end_stare, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt() = RuntimeState::initial(0);
    settings().pet = "dog";
    fake.windows.windows.at("dog").scripts.clear();
    run("phase_changed", {{"phase", "sleep"}});
    c.busy();
    if (c.asleep_first) run("phase_changed", {{"phase", "sleep"}});
    run("bubble_action", {{"id", "pet_cat"}});
    EXPECT_EQ(reloads(), 0u) << "the page keeps its pet while it is busy";
    c.free();
    if (!c.asleep_first) {
      EXPECT_EQ(reloads(), 0u) << "not asleep yet";
      run("phase_changed", {{"phase", "sleep"}});
    }
    EXPECT_EQ(reloads(), 1u) << "the new pet's page loads at once";
    EXPECT_EQ(rt().phase, Phase::Off);
    EXPECT_FALSE(rt().deferred_pick);
    // A second sleep after the reload does not load the page again.
    run("phase_changed", {{"phase", "sleep"}});
    EXPECT_EQ(reloads(), 1u) << "once";
  }
}

// The pet window closed while a pick waits: the window that comes back loads the picked pet, so that
// pet is the one on screen, and its first sleep neither loads the page again nor draws the old pet.
TEST_F(PetCommands, APickThatWaitsIsShownByAWindowThatCameBack) {
  // The window is destroyed while a pick is waiting. A window called back afterwards must load the
  // picked pet straight away, not the pet from before.
  const std::pair<const char*, std::function<void()>> busy[] = {
      {"card", [this] { fire_reminder(app, Reminder{}, false); }},
      {"stare", [this] { begin_stare(app, {"test"}, 0, true); }},
  };
  for (const auto& [name, make_busy] : busy) {
    SCOPED_TRACE(name);
    rt() = RuntimeState::initial(0);
    settings().pet = "dog";
    show_pet_window(app);
    run("phase_changed", {{"phase", "sleep"}});
    make_busy();
    for (const char* phase : {"stareIn", "guardBark"}) run("phase_changed", {{"phase", phase}});
    run("bubble_action", {{"id", "pet_cat"}});
    // deferred_pick holds the pet still on screen, "dog", not the one just picked.
    ASSERT_EQ(rt().deferred_pick, "dog");

    runtime.advance(std::chrono::seconds(5));
    ASSERT_TRUE(fake.windows.destroy("dog").ok());
    platform::WindowEvent gone("dog", platform::WindowEventKind::Destroyed);
    on_window_event(app, gone);
    runtime.advance(std::chrono::seconds(5));
    on_tray_menu_event(app, "call");
    ASSERT_TRUE(fake.windows.exists("dog"));
    EXPECT_EQ((*call("dog_ready"))["pet"], "cat") << "the new page shows the picked pet";
    run("phase_changed", {{"phase", "intro"}});
    EXPECT_EQ(shown_pet(app), "cat") << "the sleep loop is the one of the pet on screen";
    run("phase_changed", {{"phase", "sleep"}});
    EXPECT_EQ(reloads(), 0u) << "the page is not loaded again for the pet it shows";
    EXPECT_EQ(rt().phase, Phase::Sleep);
    EXPECT_FALSE(rt().deferred_pick);
  }
}

// The tray menu is built on a fake tray icon. Clicking the item that is already checked, for pet
// or size, must keep its check mark and must not reload.
TEST_F(PetCommands, ClickingTheCheckedPetLeavesItChecked) {
  fake.tray.icons["main"] = platform::TraySpec{};
  fake.tray.icons["main"].id = "main";
  fake.tray.icons["main"].on_menu_event = [this](const std::string& id) { on_tray_menu_event(app, id); };
  rebuild_tray(app);
  // Searches the submenus one level deep and fails the test if no item has the given id.
  auto checked = [this](const std::string& id) {
    for (const auto& item : fake.tray.icons.at("main").menu) {
      for (const auto& sub : item.items) {
        if (sub.id == id) return sub.checked;
      }
    }
    ADD_FAILURE() << "no item " << id;
    return false;
  };
  ASSERT_TRUE(checked("pet_dog"));
  fake.tray.click("main", "pet_dog");  // the current pet: nothing changes, the mark must stay
  EXPECT_TRUE(checked("pet_dog"));
  fake.tray.click("main", "size_m");  // the current size
  EXPECT_TRUE(checked("size_m"));
  EXPECT_EQ(reloads(), 0u);
}

// "ok" only hides the bubble. Picking the pet already set marks it chosen, wants the pet and sends
// start without a reload. Picking another pet while asleep switches with one reload. "reminders"
// opens the settings window.
TEST_F(PetCommands, BubbleButtons) {
  settings().pet_chosen = false;
  run("bubble_action", {{"id", "ok"}});
  EXPECT_EQ(orders(), std::vector<std::string>{"bubble-hide"});

  run("bubble_action", {{"id", "pet_dog"}});  // the pet already set
  EXPECT_TRUE(settings().pet_chosen);
  EXPECT_TRUE(rt().pet_wanted);
  EXPECT_EQ(orders(), (std::vector<std::string>{"bubble-hide", "bubble-hide", "start"}));
  EXPECT_EQ(count_in_log("pet pick \u2192 dog"), 1u);
  EXPECT_EQ(reloads(), 0u);

  rt().phase = Phase::Sleep;
  run("bubble_action", {{"id", "pet_cat"}});
  EXPECT_EQ(settings().pet, "cat");
  EXPECT_EQ(rt().phase, Phase::Off);
  EXPECT_EQ(reloads(), 1u);

  run("bubble_action", {{"id", "reminders"}});
  EXPECT_TRUE(fake.windows.exists("settings"));
}

// Clicks land at seconds 100, 100, 101 and 102, and the fifth at 103 sends the pet away and resets
// the count. The return is set 60 to 120 s later, so between 163 and 223. Every click also adds to
// pet_count, which is saved to disk.
TEST_F(PetCommands, FiveQuickClicksSendThePetAwayForAMinuteOrTwo) {
  for (std::int64_t t : {100, 100, 101, 102}) click_at(t);
  EXPECT_EQ(rt().click_count, 4u);
  EXPECT_TRUE(orders().empty());
  click_at(103);
  EXPECT_EQ(orders(), (std::vector<std::string>{"bubble-hide", "dismiss"}));
  EXPECT_EQ(rt().click_count, 0u);
  ASSERT_TRUE(rt().return_pending);
  EXPECT_GE(rt().return_at, 163);
  EXPECT_LE(rt().return_at, 223);
  EXPECT_EQ(settings().pet_count, 5u);
  EXPECT_EQ(load_settings(state().settings_path).pet_count, 5u);
}

// Clicks 2 s apart never build up: the count stays at 1. During a stare, four quick clicks raise
// it to 5 with no dismiss. pet_count still counts all ten clicks (6 + 4).
TEST_F(PetCommands, SlowClicksNeverCountUpAndAStareKeepsTheCount) {
  for (std::int64_t t : {100, 102, 104, 106, 108, 110}) click_at(t);
  EXPECT_EQ(rt().click_count, 1u);

  rt().stare_active = true;
  for (std::int64_t t : {111, 111, 111, 112}) click_at(t);
  EXPECT_EQ(rt().click_count, 5u) << "not reset during a stare";
  EXPECT_FALSE(rt().return_pending);
  EXPECT_TRUE(orders().empty());
  EXPECT_EQ(settings().pet_count, 10u);
}

// The probe takes the physical cursor, subtracts the window's physical origin and divides by the
// scale. At scale 1 with the window at (0, 195), (100, 500) gives (100, 305). At scale 2 with the
// window at (20, 200), it gives ((100-20)/2, (500-200)/2) = (40, 150). With no cursor or no
// window, the probe returns null.
TEST_F(PetCommands, CursorProbeInWindowCoordinates) {
  fake.screens.cursor = platform::PhysicalPoint{100, 500};
  EXPECT_EQ(*call("cursor_probe"), (nlohmann::json{100.0, 305.0}));
  fake.windows.scale = 2;
  fake.windows.windows.at("dog").position = {10, 100};  // physical (20, 200)
  EXPECT_EQ(*call("cursor_probe"), (nlohmann::json{40.0, 150.0}));
  fake.screens.cursor.reset();
  EXPECT_EQ(*call("cursor_probe"), nullptr);
  fake.screens.cursor = platform::PhysicalPoint{0, 0};
  ASSERT_TRUE(fake.windows.destroy("dog").ok());
  EXPECT_EQ(*call("cursor_probe"), nullptr);
  EXPECT_EQ(*call("drag_ended"), nullptr);
}

// A repeated open with the same state counts once: one bubble-hide and one log line. The close
// that follows logs that the guard's youtube rule is running again.
TEST_F(PetCommands, TvStateFollowsThePageOncePerChange) {
  settings().guard.custom = {"youtube.com/@cats", "example.com"};
  run("tv_state", {{"open", true}, {"reason", "double_click"}});
  run("tv_state", {{"open", true}, {"reason", "double_click"}});
  EXPECT_TRUE(rt().tv_open);
  EXPECT_EQ(orders(), std::vector<std::string>{"bubble-hide"});
  EXPECT_EQ(count_in_log("tv: open (double_click) \u2014 guard: youtube suspended rules=["), 1u);
  run("tv_state", {{"open", false}, {"reason", "page_x"}});
  EXPECT_EQ(count_in_log("tv: close (page_x) \u2014 guard: youtube resumed"), 1u);
  EXPECT_FALSE(rt().tv_open);
}

// The accepted id uses only letters, digits, _ and -. Each refused id is empty or holds some other
// character; it answers null and opens nothing, so exactly one URL is opened and one line logged.
TEST_F(PetCommands, TvOpensOnlyPlainVideoIds) {
  run("tv_open_browser", {{"id", "abc_DEF-123"}});
  for (const char* bad : {"", "abc def", "ab/c", "a?v=b", "a&b", "caf\u00e9", "..", "a#b"}) {
    EXPECT_EQ(*call("tv_open_browser", {{"id", bad}}), nullptr) << bad;
  }
  EXPECT_EQ(fake.opener.opened, std::vector<std::string>{"https://www.youtube.com/watch?v=abc_DEF-123"});
  EXPECT_EQ(count_in_log("tv: open in browser "), 1u);
}

// The hint is offered only while the pet is wanted and asleep and the TV is closed. Only the first
// tv_hint_done counts: its reason is logged and saved, and the second call adds nothing.
TEST_F(PetCommands, TvHintOfferedWhileThePetSleepsUntilDone) {
  rt().pet_wanted = true;
  rt().phase = Phase::Sleep;
  EXPECT_EQ(*call("tv_hint_check"), true);
  rt().tv_open = true;
  EXPECT_EQ(*call("tv_hint_check"), false);
  rt().tv_open = false;
  rt().phase = Phase::Intro;
  EXPECT_EQ(*call("tv_hint_check"), false);
  rt().phase = Phase::Sleep;

  run("tv_hint_done", {{"reason", "got_it"}});
  run("tv_hint_done", {{"reason", "tv_opened"}});
  EXPECT_EQ(count_in_log("tv-hint: done ("), 1u);
  EXPECT_EQ(count_in_log("tv-hint: done (got_it)"), 1u);
  EXPECT_TRUE(load_settings(state().settings_path).tv_hint_done);
  EXPECT_EQ(*call("tv_hint_check"), false);
}

}  // namespace
}  // namespace wimbler
