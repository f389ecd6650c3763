// The pet window on the fake platform: created once with its settings, re-placed when it exists, the
// once-per-process start, and what its destruction by the user leaves behind.

#include <gtest/gtest.h>

#include "guard/guard_alarm.hpp"
#include "pet/pet_window.hpp"
#include "pet/phase_handling.hpp"
#include "reminders/reminder_ring.hpp"
#include "root/composition.hpp"
#include "support/pet_fixture.hpp"

namespace wimbler {
namespace {

// Drives the pet window on the fake platform through the shared fixture: launch_pet,
// start_runtime, show_pet_window and on_window_event. The tests check the fake's recorded calls,
// the window specs, the events emitted to the page and the runtime state. launch_pet and
// start_runtime create the window at most once per process and send one first order.
// show_pet_window re-sizes and re-places a window that exists and creates one that does not. A
// Destroyed event ends everything that waits on the page: stares, countdowns, alarms and the TV.
// The reminder on show is put back at the head of the queue.
class PetWindow : public test::PetFixture {};

TEST_F(PetWindow, LaunchCreatesTheWindowOnceAndAsksForAPetOnAFirstRun) {
  settings().pet_chosen = false;
  // The repeated call must neither create a second window nor send a second order.
  launch_pet(app);
  launch_pet(app);

  EXPECT_EQ(calls("create dog"), 1u);
  const fake::FakeWindow& w = fake.windows.windows.at("dog");
  EXPECT_EQ(w.spec.page, "dog.html");
  EXPECT_EQ(w.spec.title, "Wimbler");
  // These sizes match the half-size dog on a 1920 x 1040 area in pet_geometry_test.
  EXPECT_EQ(w.size.width, 931);
  EXPECT_EQ(w.size.height, 845);
  EXPECT_EQ(w.position.x, 0);
  EXPECT_EQ(w.position.y, 195);
  EXPECT_TRUE(w.spec.transparent);
  EXPECT_FALSE(w.spec.decorations);
  EXPECT_FALSE(w.spec.shadow);
  EXPECT_FALSE(w.spec.resizable);
  EXPECT_TRUE(w.spec.always_on_top);
  EXPECT_TRUE(w.spec.skip_taskbar);
  EXPECT_FALSE(w.spec.focus_on_create);
  EXPECT_TRUE(w.spec.visible);
  EXPECT_TRUE(w.spec.autoplay);
  EXPECT_TRUE(w.ignore_cursor) << "clicks fall through until the page decides";

  EXPECT_EQ(orders(), std::vector<std::string>{"pick-pet"});
  // A freshly created page is not sent its geometry; only an existing window gets it on a later
  // show.
  EXPECT_EQ(events_named("geometry"), 0u) << "a new page asks for its geometry itself";
  EXPECT_TRUE(rt().pet_launched);
  EXPECT_TRUE(rt().pet_wanted);
}

TEST_F(PetWindow, StartRuntimeStartsAChosenPetOnceAndWantsItOnScreen) {
  // return_pending is cleared by the start, but accumulated survives it.
  rt().return_pending = true;
  rt().accumulated = 42;  // restored after an update: carries on
  start_runtime(app);
  start_runtime(app);

  EXPECT_EQ(orders(), std::vector<std::string>{"start"});
  EXPECT_EQ(calls("create dog"), 1u);
  EXPECT_TRUE(rt().runtime_started);
  EXPECT_TRUE(rt().pet_wanted);
  EXPECT_FALSE(rt().return_pending);
  EXPECT_EQ(rt().accumulated, 42);
}

TEST_F(PetWindow, ShowingAnExistingWindowResizesMovesShowsAndSendsTheGeometry) {
  show_pet_window(app);
  // Moved and hidden while the pet changes to the bird, so the next show must undo all three.
  fake.windows.windows.at("dog").position = {300, 10};  // dragged away
  (void)fake.windows.hide("dog");
  settings().pet = "bird";

  show_pet_window(app);

  EXPECT_EQ(calls("create dog"), 1u);
  const fake::FakeWindow& w = fake.windows.windows.at("dog");
  EXPECT_TRUE(w.visible);
  // The bird's window is 520 + 210 + 107 = 837 high, and it is placed at y = 1040 - 837 = 203.
  EXPECT_EQ(w.size.height, 837);
  EXPECT_EQ(w.position.x, 0);
  EXPECT_EQ(w.position.y, 203);
  ASSERT_EQ(events_named("geometry"), 1u);
  const auto& geometry = fake.pages.emitted.back();
  EXPECT_EQ(geometry.window, "dog");
  EXPECT_EQ(geometry.text, R"({"width":931.0,"dog_height":520.0,"headroom":210.0,"sky":107.0,"factor":0.5})");
  // Re-showing sends only the geometry event, with no order such as "start" or "pick-pet".
  EXPECT_TRUE(orders().empty());
}

TEST_F(PetWindow, RefusedCreationIsLoggedOrdersAreDroppedAndTheNextShowTriesAgain) {
  // While fail_create is set, creation fails with that text, which ends up in the log line.
  fake.windows.fail_create = "no display";
  launch_pet(app);
  EXPECT_EQ(count_in_log("dog window failed: no display"), 1u);
  EXPECT_TRUE(fake.pages.emitted.empty());

  fake.windows.fail_create.reset();
  show_pet_window(app);
  EXPECT_TRUE(fake.windows.exists("dog"));
  // Two creation calls: the refused one and this retry.
  EXPECT_EQ(calls("create dog"), 2u);
}

// The user closed the pet window: nothing may keep waiting for a page that is gone.
TEST_F(PetWindow, DestroyedWindowEndsTheStareRearmsTheGuardAndRequeuesTheCard) {
  show_pet_window(app);
  Reminder shown;
  shown.id = "a";
  shown.message = "Stretch";
  Reminder waiting;
  waiting.id = "b";
  rt().phase = Phase::GuardBark;
  rt().stare_active = true;
  rt().stare_rules = {"example.com"};
  rt().countdown_active = true;
  rt().countdown_remaining = 7;
  rt().armed = false;
  rt().site_open = true;
  rt().accumulated = 300;
  rt().current_reminder = shown;
  rt().reminder_stare = true;
  rt().queued_reminders = {QueuedReminder{waiting, now() + 5, false}};

  // The window is removed first, then its Destroyed event is delivered, as when a user closes it.
  ASSERT_TRUE(fake.windows.destroy("dog").ok());
  platform::WindowEvent gone("dog", platform::WindowEventKind::Destroyed);
  on_window_event(app, gone);

  EXPECT_EQ(rt().phase, Phase::Off);
  EXPECT_FALSE(rt().stare_active);
  EXPECT_FALSE(rt().countdown_active);
  EXPECT_TRUE(rt().stare_rules.empty());
  EXPECT_TRUE(rt().armed);
  EXPECT_FALSE(rt().site_open);
  // The guard's counted time restarts from zero when a bark was under way.
  EXPECT_EQ(rt().accumulated, 0);
  EXPECT_FALSE(rt().current_reminder);
  EXPECT_FALSE(rt().reminder_stare);
  ASSERT_EQ(rt().queued_reminders.size(), 2u);
  EXPECT_EQ(rt().queued_reminders[0].reminder.id, "a");
  // The card that was showing goes ahead of the already queued one and is due at once.
  EXPECT_EQ(rt().queued_reminders[0].due, now()) << "rung again on the next tick";
  EXPECT_EQ(rt().queued_reminders[1].reminder.id, "b");

  show_pet_window(app);
  EXPECT_EQ(calls("create dog"), 2u) << "the next show creates it anew";
}

TEST_F(PetWindow, DestroyedWindowDropsAWaitingAlarmButLeavesAnIdleGuardAlone) {
  show_pet_window(app);
  rt().phase = Phase::Intro;
  rt().armed = false;
  // An alarm that waits for sleep is dropped, and the guard is armed again.
  rt().pending_alarm = PendingAlarm{{"example.com"}, 60, false};
  platform::WindowEvent gone("dog", platform::WindowEventKind::Destroyed);
  on_window_event(app, gone);
  EXPECT_FALSE(rt().pending_alarm);
  EXPECT_TRUE(rt().armed);

  rt().phase = Phase::Sleep;
  rt().accumulated = 120;  // counting, no alarm yet
  // In Sleep with no alarm, only the phase drops to Off; the counted 120 seconds are kept.
  on_window_event(app, gone);
  EXPECT_EQ(rt().phase, Phase::Off);
  EXPECT_EQ(rt().accumulated, 120);
}

TEST(ChaseRecords, NoneAtStartAndAPlanIsReplacedWhole) {
  RuntimeState rt = RuntimeState::initial(0);
  EXPECT_FALSE(rt.chase_plan);
  EXPECT_EQ(rt.pending_departure.kind, DepartureKind::none);
  // The enum values are pinned to 0, 1 and 2.
  EXPECT_EQ(static_cast<int>(DepartureKind::to_target), 0);
  EXPECT_EQ(static_cast<int>(DepartureKind::home), 1);
  EXPECT_EQ(static_cast<int>(DepartureKind::none), 2);

  ChasePlan first;
  first.chase_id = 1;
  first.config.custom = {"example.com"};
  first.home = {0, 195};
  first.run_secs = 1.5;
  rt.chase_plan = first;
  ChasePlan second;
  second.chase_id = 2;
  // Assigning a new plan replaces every field, so nothing carries over from the first plan.
  rt.chase_plan = second;
  EXPECT_EQ(*rt.chase_plan, second);
  EXPECT_TRUE(rt.chase_plan->config.custom.empty());
  // 0.6 is the default run_secs of a ChasePlan, since second never set it.
  EXPECT_EQ(rt.chase_plan->run_secs, 0.6);
}

}  // namespace
}  // namespace wimbler

namespace wimbler {
namespace {

TEST_F(PetWindow, ClosingThePetWindowClosesItsTvAndTheVideoSiteIsGuardedAgain) {
  show_pet_window(app);
  rt().phase = Phase::Sleep;
  rt().tv_open = true;
  settings().guard.enabled = true;
  platform::WindowEvent gone("dog", platform::WindowEventKind::Destroyed);
  on_window_event(app, gone);
  EXPECT_FALSE(rt().tv_open);
  EXPECT_EQ(count_in_log("tv: close (window closed)"), 1u);
  on_window_event(app, gone);  // a second report changes nothing more
  // count_in_log counts lines holding the text, so 1 shows the second Destroyed closed nothing.
  EXPECT_EQ(count_in_log("tv: close"), 1u);
}

// A stare, of a reminder or of the guard, starts with the pet window raised above the program's other
// windows (an open settings window would hide it), and the keyboard focus is not asked for; what
// waits for the pet to fall asleep raises nothing until its stare begins.
TEST_F(PetWindow, AStareRaisesThePetWindowWithoutTakingTheFocus) {
  // Both stare sources go through the same checks, each under its own trace name.
  const std::pair<const char*, std::function<void()>> stares[] = {
      {"reminder", [this] { fire_reminder(app, Reminder{}, false); }},
      {"guard alarm", [this] { raise_guard_alarm(app, {"example.com"}, 60, false); }},
  };
  for (const auto& [name, stare] : stares) {
    SCOPED_TRACE(name);
    // Fresh state and no windows, so each round creates the dog window anew.
    rt() = RuntimeState::initial(0);
    fake.windows.windows.clear();
    show_pet_window(app);
    open_settings_window(app, "reminders");
    // The settings window holds the focus, so a raise of the dog is needed to put it on top.
    ASSERT_TRUE(fake.windows.windows.at("settings").focused);

    rt().phase = Phase::Intro;  // not asleep yet: the reminder is queued, the alarm waits
    stare();
    EXPECT_EQ(calls("raise dog"), 0u);
    EXPECT_EQ(fake.windows.windows.at("dog").raises, 0);

    fake.windows.calls.clear();
    fake.pages.emitted.clear();
    // With the pet asleep the stare starts at once.
    rt() = RuntimeState::initial(0);
    rt().phase = Phase::Sleep;
    stare();
    EXPECT_EQ(orders().back(), "stare");
    EXPECT_EQ(fake.windows.windows.at("dog").raises, 1);
    EXPECT_EQ(calls("focus dog"), 0u);
    EXPECT_FALSE(fake.windows.windows.at("dog").focused);
    fake.windows.calls.clear();
  }

  // The alarm that waited: raised when the pet falls asleep and its stare begins 600 ms later.
  rt() = RuntimeState::initial(0);
  rt().phase = Phase::Intro;
  raise_guard_alarm(app, {"example.com"}, 60, false);
  on_phase_changed(app, Phase::Sleep);
  EXPECT_EQ(calls("raise dog"), 0u);
  // The raise waits for the stare, which begins 600 ms after the pet falls asleep.
  runtime.advance(std::chrono::milliseconds(600));
  EXPECT_TRUE(rt().stare_active);
  EXPECT_EQ(calls("raise dog"), 1u);
  EXPECT_EQ(calls("focus dog"), 0u);
}

}  // namespace
}  // namespace wimbler
