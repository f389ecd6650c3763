// The chase on the fake platform and virtual time: the window's run, rise, fall and run home in
// 16 ms steps, the page's cues in either order, stale chases and moves, a window closed mid-chase,
// the chase decision after locating the tab (also while the TV is open), the watchdog that ends a
// chase stuck on the way, and a close at the hit that outlasts the run home, meets the watchdog or
// the closing of the pet window.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>

#include "guard/chase_decision.hpp"
#include "guard/countdown_end.hpp"
#include "guard/guard_loop.hpp"
#include "pet/chase_moves.hpp"
#include "pet/pet_window.hpp"
#include "platform/fake/fake_automation.hpp"
#include "support/browser_tree.hpp"
#include "support/commands.hpp"
#include "support/pet_fixture.hpp"

namespace wimbler {
namespace {

using nlohmann::json;
using Orders = std::vector<std::string>;
using std::chrono::milliseconds;

// Each test starts with the pet window shown at home (0,224), the stare active and the guard
// disarmed: the state the guard is in while a chase runs.
class Chase : public test::PetFixture {
 protected:
  Chase() {
    show_pet_window(app);
    place({0, 224});
    rt().stare_active = true;
    rt().armed = false;
  }

  // Writes straight into the fake window list; `at` throws once a test has erased the "dog"
  // window, so tests that erase it do not call this afterwards.
  void place(Point p) { fake.windows.windows.at("dog").position = {p.x, p.y}; }
  Point window() const {
    const auto& p = fake.windows.windows.at("dog").position;
    return {p.x, p.y};
  }
  // What start_chase stores for a chase: home (0,224), beside the tab at x 640, the paw's top at y 0.
  ChasePlan begin(std::uint64_t id = 1, double run_secs = 0.64) {
    // The default 0.64 s over the 640 px from home to the run point gives 1 px per ms, so the
    // linear run is at x 320 after 320 ms.
    ChasePlan plan{GuardConfig::defaults(), id, {0, 224}, {640, 224}, {640, 0}, run_secs};
    // Making this plan the current chase and leaving a departure to the target pending lets the
    // next run_onset start the run; clearing the landed and queued flags lets a second begin in
    // one test start fresh.
    rt().chase_seq = id;
    rt().chase_plan = plan;
    rt().pending_departure = {id, DepartureKind::to_target};
    rt().chase_landed = false;
    rt().home_queued = false;
    return plan;
  }
  Orders orders_since(std::size_t from) const {
    const Orders all = orders();
    // The start is clamped to the list's size, so a count past the end yields an empty list
    // instead of an iterator beyond end().
    return Orders(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  }
  // Virtual time: the moves advance in 16 ms steps, so step(320) covers twenty of them.
  void step(int ms) { runtime.advance(milliseconds(ms)); }
  // A cue of the page, then that much time.
  void cue(App& to, const char* name, double dur, int then_ms) {
    pounce_cue(to, name, dur);
    // The cue only spawns the move; running the ready work starts it before any time passes.
    runtime.run_ready();
    step(then_ms);
  }
};

TEST_F(Chase, OutPounceAndHomeWithTheLandingBeforeTheEndCue) {
  begin();
  const std::size_t before = orders().size();
  // run_onset only spawns the departure; run_ready starts it at time zero so the 320 ms steps
  // below line up with the run.
  run_onset(app, "play");
  runtime.run_ready();
  EXPECT_EQ(count_in_log("chase: run onset (play) \u2192 window departs to target"), 1u);
  step(320);
  EXPECT_DOUBLE_EQ(window().x, 320) << "linear: half the way at half the time";
  EXPECT_TRUE(orders_since(before).empty());
  step(320);
  EXPECT_EQ(window(), (Point{640, 224}));
  // The pounce order goes out only once the window has arrived, not while it runs.
  EXPECT_EQ(orders_since(before), (Orders{"pounce"}));

  pounce_cue(app, "takeoff", 0.32);
  runtime.run_ready();
  step(160);
  // The 0.32 s rise ends at the paw's top (y 0): halfway through, ease-out has covered 168 of the
  // 224 px, so y is 56.
  EXPECT_DOUBLE_EQ(window().y, 224 - 224 * 0.75) << "ease-out: three quarters at half the time";
  step(160);
  EXPECT_DOUBLE_EQ(window().y, 0);

  // The hit closes the tabs (none here, hence the countdown's message) and starts the fall back to
  // y 224.
  pounce_cue(app, "hit", 0.32);
  runtime.run_ready();
  EXPECT_TRUE(rt().chase_hit);
  EXPECT_EQ(count_in_log("chase: cue hit dur=0.32s"), 1u);
  EXPECT_EQ(count_in_log("chase: hit \u2014 closed=0 browsers="), 1u);
  EXPECT_EQ(order("countdown-finish")["message"], "No tabs were open");
  step(160);
  // Ease-in covers a quarter of the fall halfway through: 56 of 224 px down.
  EXPECT_DOUBLE_EQ(window().y, 224 * 0.25) << "ease-in: a quarter at half the time";
  // A landing cue that comes while the window is still falling only logs landed=false.
  pounce_cue(app, "landing", 0.1);
  EXPECT_EQ(count_in_log("chase: landing frame (window landed=false)"), 1u);
  step(160);
  EXPECT_EQ(window(), (Point{640, 224}));
  EXPECT_EQ(count_in_log("chase: landed at (640,224) (queued home=false)"), 1u);
  pounce_cue(app, "landing", 0.1);
  EXPECT_EQ(count_in_log("chase: landing frame (window landed=true)"), 1u);

  // With the window already down, the end cue runs home at once; home at x 0 lies left of 640, so
  // the run order faces left.
  pounce_cue(app, "end", 0.2);
  EXPECT_EQ(count_in_log("chase: run home from (640,224) \u2192 (0,224)"), 1u);
  EXPECT_EQ(order("run")["left"], true);
  EXPECT_EQ(rt().pending_departure, (PendingDeparture{1, DepartureKind::home}));

  run_onset(app, "play");
  runtime.run_ready();
  EXPECT_EQ(count_in_log("window departs home"), 1u);
  step(320);
  // Halfway home the plan is still held and the guard stays disarmed; only arriving home ends the
  // chase.
  EXPECT_TRUE(rt().chase_plan) << "not home yet";
  EXPECT_FALSE(rt().armed);
  step(320);
  EXPECT_EQ(window(), (Point{0, 224}));
  EXPECT_EQ(orders_since(before), (Orders{"pounce", "countdown-finish", "run", "end-chase", "countdown-hide"}));
  EXPECT_FALSE(rt().chase_plan);
  EXPECT_FALSE(rt().stare_active);
  EXPECT_TRUE(rt().armed);
  EXPECT_EQ(rt().accumulated, 0.0);
  EXPECT_EQ(count_in_log("chase: home"), 1u);

  // The departure home was used up, so a further onset finds nothing pending.
  run_onset(app, "play");
  EXPECT_EQ(count_in_log("chase: run_onset(play) with no departure pending \u2014 ignored"), 1u);
}

// An end cue during the fall queues the run home instead of starting it; the landing then starts
// it, and only once.
TEST_F(Chase, AnEndCueBeforeTheLandingRunsHomeOnceTheWindowIsDown) {
  begin();
  run_onset(app, "play");
  runtime.run_ready();
  step(640);
  pounce_cue(app, "takeoff", 0.05);
  runtime.run_ready();
  // 112 ms is seven 16 ms steps, short of the 0.12 s rise; the eighth step (128 ms) reaches the
  // top.
  step(112);
  EXPECT_GT(window().y, 0) << "a 0.05 s rise lasts 0.12 s";
  step(16);
  EXPECT_DOUBLE_EQ(window().y, 0);

  pounce_cue(app, "hit", 0.3);
  runtime.run_ready();
  // Sent while the 0.3 s fall is still under way, so the run home is only queued.
  pounce_cue(app, "end", 0.2);
  EXPECT_TRUE(rt().home_queued);
  EXPECT_EQ(count_in_log("chase: run home"), 0u);
  step(400);
  EXPECT_EQ(count_in_log("chase: landed at (640,224) (queued home=true)"), 1u);
  EXPECT_EQ(count_in_log("chase: run home from (640,224)"), 1u);
  const Orders all = orders();
  // The queued run home and the landing do not both issue a run order.
  EXPECT_EQ(std::count(all.begin(), all.end(), "run"), 1);
  EXPECT_EQ(rt().pending_departure.kind, DepartureKind::home);
}

// Moves carry their chase id: once chase_seq names a newer chase, an older move stops at its next
// step without ending anything.
TEST_F(Chase, ANewerChaseOrMoveStopsTheOlderMovesAtTheirNextStep) {
  // A chase running home is replaced: its move stops and it ends nothing.
  begin(1, 0.64);
  // Chase 1 is running home, so the onset moves the window from (640,224) back toward (0,224).
  rt().pending_departure = {1, DepartureKind::home};
  place({640, 224});
  run_onset(app, "play");
  runtime.run_ready();
  step(320);
  const std::size_t before = orders().size();
  // begin(2) sets chase_seq to 2; chase 1's move sees that at its next step and stops where it is.
  const ChasePlan newer = begin(2, 0.8);
  const Point stopped = window();
  step(2000);
  EXPECT_EQ(window(), stopped);
  EXPECT_TRUE(orders_since(before).empty());
  EXPECT_EQ(rt().chase_plan, newer);
  // The stopped chase did not end the chase, so the stare stays active for chase 2.
  EXPECT_TRUE(rt().stare_active);
  EXPECT_EQ(count_in_log("chase: home"), 0u);

  // Within one chase the newest move wins: a slow rise overtaken by the fall.
  place({640, 224});
  // A 1 s rise is overtaken by the fall the hit starts 80 ms later; the window must end down, not
  // at the rise's top.
  pounce_cue(app, "takeoff", 1.0);
  runtime.run_ready();
  step(80);
  pounce_cue(app, "hit", 0.32);
  runtime.run_ready();
  step(2000);
  EXPECT_EQ(window(), (Point{640, 224}));
  EXPECT_EQ(count_in_log("chase: landed at (640,224)"), 1u);
}

// Forwards to the manual runtime, but holds one kind of work until the test lets it run: spawned
// work (the runtime's workers start it in any order) or blocking jobs (a close that takes long).
class Holding final : public platform::Runtime {
 public:
  // Which kind of work is held; the other kind, timers and clocks go straight to the base runtime.
  enum class Holds { spawned, blocking };
  Holding(fake::ManualRuntime& base, Holds holds) : base_(base), holds_(holds) {}
  void spawn(std::function<void()> work) override {
    if (holds_ == Holds::spawned) held_.push_back(std::move(work));
    else base_.spawn(std::move(work));
  }
  void spawn_blocking(std::function<void()> work) override {
    if (holds_ == Holds::blocking) held_.push_back(std::move(work));
    else base_.spawn_blocking(std::move(work));
  }
  platform::TimerId after(platform::Duration d, std::function<void()> w) override { return base_.after(d, std::move(w)); }
  bool cancel(platform::TimerId id) override { return base_.cancel(id); }
  std::int64_t monotonic_ms() const override { return base_.monotonic_ms(); }
  std::int64_t unix_ms() const override { return base_.unix_ms(); }
  std::size_t held() const { return held_.size(); }
  // Held work may spawn more held work; the loop keeps going until none is left, so that runs too.
  void run_held(bool newest_first) {
    while (!held_.empty()) {
      // Newest first runs the held work in reverse of the order it was spawned, as workers could.
      auto at = newest_first ? held_.end() - 1 : held_.begin();
      auto work = std::move(*at);
      // The item is taken out before it runs, so work that spawns more cannot invalidate the
      // iterator.
      held_.erase(at);
      work();
    }
  }

 private:
  fake::ManualRuntime& base_;
  Holds holds_;
  std::vector<std::function<void()>> held_;
};

TEST_F(Chase, TheLatestCueMovesTheWindowWhateverOrderItsMoveStartsIn) {
  // A late frame past both cues: takeoff and hit come together, and the rise starts after the fall.
  Holding workers(runtime, Holding::Holds::spawned);
  // A second App on the same fake platform whose spawned work waits in `workers` until the test
  // releases it.
  App late{fake.framework, managed, log, approved, workers, random};
  begin();
  place({640, 224});
  pounce_cue(late, "takeoff", 0.3);
  pounce_cue(late, "hit", 0.3);
  // The hit's fall starts before the takeoff's rise; the rise belongs to the older cue and must
  // not leave the window in the air.
  workers.run_held(true);
  step(2000);
  EXPECT_EQ(window(), (Point{640, 224}));
  EXPECT_EQ(count_in_log("chase: landed at (640,224)"), 1u);
}

TEST_F(Chase, ThePagesCuesReachTheChaseThroughItsCommands) {
  begin();
  // The commands go through the program's table, so the page's argument keys and types are decoded
  // as in use.
  ASSERT_TRUE(test::invoke_now(program_commands(), &app, "run_onset", {{"reason", "frame"}}).ok());
  EXPECT_EQ(count_in_log("chase: run onset (frame) \u2192 window departs to target"), 1u);
  // The logged duration is rounded to two decimals: 0.1234 shows as 0.12.
  ASSERT_TRUE(test::invoke_now(program_commands(), &app, "pounce_cue", {{"name", "landing"}, {"dur", 0.1234}}).ok());
  EXPECT_EQ(count_in_log("chase: cue landing dur=0.12s"), 1u);
  // Without `dur` the decoding fails and the handler never runs, so no hit is recorded.
  EXPECT_FALSE(test::invoke_now(program_commands(), &app, "pounce_cue", {{"name", "hit"}}).ok()) << "dur missing";
  EXPECT_FALSE(rt().chase_hit);
}

// Starts the move and writes its outcome into `out` when it completes: true when the window
// reached the target, false when the move could not go on.
platform::Task probe_move(App& app, std::uint64_t id, Point target, double secs, std::optional<bool>& out) {
  PetWindowMove move = move_pet_window(app, id, target, secs, Easing::linear);
  out = co_await move;
}

TEST_F(Chase, MovesThatJumpOrCannotStart) {
  begin();
  std::optional<bool> reached;
  // 0.02 s is short enough for a jump: the window is placed at once, with no steps.
  probe_move(app, 1, {300, 100}, 0.02, reached);
  runtime.run_ready();
  EXPECT_EQ(reached, true) << "0.02 s is a jump";
  EXPECT_EQ(window(), (Point{300, 100}));

  reached.reset();
  // Id 7 is not chase_seq (1), so the move refuses to start and the window stays put.
  probe_move(app, 7, {0, 0}, 0.5, reached);
  runtime.run_all();
  EXPECT_EQ(reached, false) << "not the current chase";
  EXPECT_EQ(window(), (Point{300, 100}));

  fake.windows.windows.erase("dog");
  reached.reset();
  // With the pet window gone the move fails, and the position text shows question marks.
  probe_move(app, 1, {0, 0}, 0.5, reached);
  runtime.run_all();
  EXPECT_EQ(reached, false) << "no window";
  EXPECT_EQ(pet_window_position_text(app), "(?,?)");
}

TEST_F(Chase, AClosedPetWindowStopsTheChaseWhereItIs) {
  begin();
  run_onset(app, "play");
  runtime.run_ready();
  step(160);
  const std::size_t before = orders().size();
  fake.windows.windows.erase("dog");
  // Closing the pet window drops the plan and the pending departure at once, so the started run
  // and any later cue find no chase.
  on_pet_window_destroyed(app);
  EXPECT_FALSE(rt().chase_plan);
  EXPECT_EQ(rt().pending_departure.kind, DepartureKind::none);
  step(5000);
  pounce_cue(app, "takeoff", 0.3);
  runtime.run_all();
  EXPECT_EQ(orders_since(before), Orders{});
  EXPECT_EQ(count_in_log("chase: cue"), 0u);
  EXPECT_TRUE(rt().armed) << "the closing let the guard count again";
}

// The guard's side: locating through the fake browsers, planning, the first orders and the watchdog.
class ChaseDecision : public Chase {
 protected:
  ChaseDecision() {
    // Process 10 is the browser window's owner below, so the locator takes it for a Chromium.
    processes.set(10, "/usr/lib/chromium/chromium");
    settings().guard.presets = {"youtube"};
    browsers({{"Weather", "https://weather.example.net/", true},
              {"A very long video title that goes on - YouTube", "https://www.youtube.com/watch?v=1"}});
  }
  // One browser window on the right of the screen; its second tab has a usable rectangle.
  void browsers(const std::vector<test::TabSpec>& tabs) {
    json w = test::browser_window("Chromium", "Weather - Chromium", 10, 77, tabs);
    // The browser sits on the right of the 1920-wide screen, well right of home at x 0.
    w["rect"] = {1200, 0, 1919, 799};
    // Edges are inclusive: 1400..1599 by 10..49 is 200 x 40, centred at (1500,30), as the locate
    // log shows.
    w["children"][1]["children"][1]["rect"] = {1400, 10, 1599, 49};
    w["children"][1]["children"][1]["offscreen"] = false;
    auto d = fake::FakeDesktop::from_json(json{{"windows", json::array({w})}});
    // A malformed desktop description fails the fixture loudly instead of testing an empty
    // desktop.
    if (!d) throw std::runtime_error(d.error());
    desktop = *d;
    service = std::make_unique<fake::FakeAutomationService>(desktop);
    input.desktop = desktop;
    // The no-op sleep lets the locator's waits cost no time.
    app.browsers = BrowserServices{service.get(), &input, &processes, [](milliseconds) {}};
  }
  std::shared_ptr<fake::FakeDesktop> desktop;
  std::unique_ptr<fake::FakeAutomationService> service;
  fake::FakeProcesses processes;
  fake::FakeInput input;
};

TEST_F(ChaseDecision, ALocatedTabStartsTheChaseAndAMissingWindowClosesAtOnce) {
  // The new chase takes the next id, 5.
  rt().chase_seq = 4;
  start_chase(app, {"youtube.com"}, Phase::GuardBark, false, false);
  runtime.run_ready();
  EXPECT_EQ(count_in_log("locate: exact tab \"A very long video title that g\" (youtube.com) "
                         "rect=(1400,10 200x40) \u2192 (1500,30)"),
            1u);
  EXPECT_EQ(count_in_log("chase: \u2192 (1500,30) exact=true chromium \"A very long video title that g\" run="), 1u);
  EXPECT_EQ(orders_since(orders().size() - 3), (Orders{"bubble-hide", "tv-hide", "run"}));
  // The tab at x 1500 is right of the window at x 0, so the run faces right.
  EXPECT_EQ(order("run")["left"], false);
  ASSERT_TRUE(rt().chase_plan);
  const ChasePlan& plan = *rt().chase_plan;
  EXPECT_EQ(plan.chase_id, 5u);
  EXPECT_EQ(plan.home, (Point{0, 224}));
  // The run stays on the home row; the pounce then rises straight up from the run point.
  EXPECT_EQ(plan.run_point.y, 224);
  EXPECT_EQ(plan.pounce_point.x, plan.run_point.x);
  // At least 0.6 s, the shortest run, even for a short distance.
  EXPECT_GE(plan.run_secs, 0.6);
  EXPECT_EQ(rt().pending_departure, (PendingDeparture{5, DepartureKind::to_target}));
  EXPECT_EQ(count_in_log("guard: countdown done"), 0u) << "nothing closed before the hit";
  EXPECT_EQ(desktop->tab_names("Weather - Chromium").size(), 2u);

  // Found, but the pet window went away meanwhile: the tabs close at once and the guard re-arms.
  fake.windows.windows.erase("dog");
  // Clearing the plan lets the second start_chase begin from no chase.
  rt().chase_plan.reset();
  start_chase(app, {"youtube.com"}, Phase::GuardBark, false, false);
  runtime.run_ready();
  EXPECT_EQ(count_in_log("guard: countdown done rules=[\"youtube.com\"] now=false closed=1"), 1u);
  // No chase was started, so no new id was taken.
  EXPECT_EQ(rt().chase_seq, 5u);
  step(2500);
  EXPECT_TRUE(rt().armed);
  EXPECT_FALSE(rt().stare_active);
}

TEST_F(ChaseDecision, TheWatchdogEndsAChaseThatNeverGetsHome) {
  const TabLocation tab{"chromium", "Cats - YouTube", 1500, 30, true};
  ASSERT_TRUE(start_located_chase(app, settings().guard, tab));
  const ChasePlan plan = *rt().chase_plan;
  // The limit is twice the run plus 10 s, in ms: a 0.8 s run gives 11600 ms.
  const milliseconds limit = chase_watchdog_limit(plan.run_secs);
  EXPECT_EQ(limit, milliseconds(std::llround((2 * plan.run_secs + 10) * 1000)));
  // The page started the run, then never reported again.
  run_onset(app, "play");
  // One ms short of the limit the chase is still on and the guard still disarmed.
  step(static_cast<int>(limit.count()) - 1);
  EXPECT_TRUE(rt().chase_plan);
  EXPECT_FALSE(rt().armed);
  const std::size_t before = orders().size();
  step(1);
  EXPECT_EQ(count_in_log("chase: watchdog \u2014 not home after"), 1u);
  // No hit came, so the watchdog closes the tabs itself.
  EXPECT_EQ(count_in_log("chase: watchdog closed=1"), 1u) << "the paw never came down: the tabs close now";
  EXPECT_EQ(orders_since(before), (Orders{"countdown-hide", "end-chase"}));
  // The watchdog also puts the window back home.
  EXPECT_EQ(window(), plan.home);
  EXPECT_FALSE(rt().chase_plan);
  EXPECT_EQ(rt().pending_departure.kind, DepartureKind::none);
  EXPECT_TRUE(rt().armed);
  EXPECT_FALSE(rt().stare_active);
}

TEST_F(ChaseDecision, TheWatchdogLeavesAChaseAloneThatGotHomeOrWasHit) {
  const TabLocation tab{"chromium", "Cats - YouTube", 1500, 30, true};
  // After the hit it closes nothing more.
  ASSERT_TRUE(start_located_chase(app, settings().guard, tab));
  pounce_cue(app, "hit", 0.3);
  runtime.run_ready();
  EXPECT_EQ(count_in_log("chase: hit \u2014 closed=1"), 1u);
  // The watchdog still fires and logs, but the hit already closed the tabs.
  step(60'000);
  EXPECT_EQ(count_in_log("chase: watchdog \u2014"), 1u);
  EXPECT_EQ(count_in_log("chase: watchdog closed="), 0u);

  // A chase that reached home is over: the watchdog finds nothing to do.
  ASSERT_TRUE(start_located_chase(app, settings().guard, tab));
  // With the plan gone the second watchdog returns before logging, so the count stays at one.
  rt().chase_plan.reset();  // as the end of the chase leaves it
  step(60'000);
  EXPECT_EQ(count_in_log("chase: watchdog \u2014"), 1u);
}

TEST_F(ChaseDecision, WhileTheTvIsOpenTheChaseGoesForTheOtherSitesAndLeavesTheVideoSite) {
  settings().guard.presets = {"youtube", "reddit"};
  browsers({{"Weather", "https://weather.example.net/", true},
            {"Cats - YouTube", "https://www.youtube.com/watch?v=1"},
            {"Reddit - Dive into anything", "https://www.reddit.com/"}});
  // With the TV open the video site is left out: the plan's presets keep only reddit.
  rt().tv_open = true;
  start_chase(app, {"reddit.com"}, Phase::GuardBark, false, false);
  runtime.run_ready();
  EXPECT_EQ(count_in_log("locate: candidate chromium \"Cats"), 0u);
  EXPECT_EQ(count_in_log("locate: candidate chromium \"Reddit - Dive into anything\""), 1u);
  ASSERT_TRUE(rt().chase_plan);
  EXPECT_EQ(rt().chase_plan->config.presets, std::vector<std::string>{"reddit"});

  pounce_cue(app, "hit", 0.3);
  runtime.run_ready();
  EXPECT_EQ(count_in_log("guard: chromium: closed 'Reddit - Dive into anything' (reddit.com)"), 1u);
  EXPECT_EQ(count_in_log("chase: hit \u2014 closed=1"), 1u);
  // The locator had selected the tab that then closed: the browser selects its neighbour.
  EXPECT_EQ(desktop->tab_names("Weather - Chromium"), (std::vector<std::string>{"Weather", "*Cats - YouTube"}));
}

// The close at the hit runs as a blocking job, held in `jobs` so a test can keep it under way
// while the chase goes on.
class SlowClose : public ChaseDecision {
 protected:
  SlowClose() {
    // `slow` gets the fixture's hooks and the fake browsers, so its closes act on the same fake
    // desktop.
    connect_hooks(slow);
    slow.browsers = app.browsers;
  }
  ChasePlan chase() {
    const TabLocation tab{"chromium", "Cats - YouTube", 1500, 30, true};
    EXPECT_TRUE(start_located_chase(slow, settings().guard, tab));
    return *rt().chase_plan;
  }
  int limit(const ChasePlan& plan) const { return static_cast<int>(chase_watchdog_limit(plan.run_secs).count()); }
  // Runs one guard poll; true when it asked the browsers.
  bool polled() {
    // The fake service counts clients; a new one means the poll asked the browsers.
    const int before = service->clients_created;
    guard_poll_step(slow);
    return service->clients_created != before;
  }
  // While the close runs the guard stays disarmed and polls nothing; once it has ended (with that
  // line) the guard counts afresh: the stare is over and no time is kept.
  void expect_rearmed_when_the_close_ends(const std::string& closed_line) {
    ASSERT_EQ(jobs.held(), 1u) << "the close is still under way";
    EXPECT_FALSE(rt().armed);
    EXPECT_FALSE(polled());
    // Runs the held close, then the work it leaves ready, such as the re-arming.
    jobs.run_held(false);
    runtime.run_ready();
    EXPECT_EQ(count_in_log(closed_line), 1u);
    EXPECT_TRUE(rt().armed);
    EXPECT_FALSE(rt().stare_active);
    EXPECT_EQ(rt().accumulated, 0.0);
    EXPECT_TRUE(polled());
  }

  // Declared before `slow`, which holds a reference to it: members are built in declaration order.
  Holding jobs{runtime, Holding::Holds::blocking};
  App slow{fake.framework, managed, log, approved, jobs, random};
};

TEST_F(SlowClose, HomeBeforeTheTabsAreClosedReArmsWhenTheCloserEnds) {
  const ChasePlan plan = chase();
  // One 16 ms step more than the run's length, so the window has surely arrived.
  const int run = static_cast<int>(std::ceil(plan.run_secs * 1000)) + 16;
  run_onset(slow, "play");
  runtime.run_ready();
  step(run);
  // 216 ms is the 0.2 s move plus one step.
  cue(slow, "takeoff", 0.2, 216);
  cue(slow, "hit", 0.2, 216);
  cue(slow, "end", 0.2, 0);
  run_onset(slow, "play");
  runtime.run_ready();
  step(run);
  EXPECT_EQ(count_in_log("chase: home"), 1u);
  EXPECT_EQ(window(), plan.home);
  // Past the limit counted from the start: a watchdog still waiting would have fired by now.
  step(limit(plan));
  EXPECT_EQ(count_in_log("chase: watchdog"), 0u) << "the chase is over";
  expect_rearmed_when_the_close_ends("chase: hit \u2014 closed=1");
}

TEST_F(SlowClose, TheWatchdogAfterTheHitLeavesTheReArmingToTheCloser) {
  const ChasePlan plan = chase();
  pounce_cue(slow, "hit", 0.3);
  runtime.run_ready();
  ASSERT_EQ(jobs.held(), 1u);
  const std::size_t before = orders().size();
  // The watchdog ends the chase and brings the window home, but leaves the closing and the
  // re-arming to the close already under way.
  step(limit(plan));
  EXPECT_EQ(count_in_log("chase: watchdog \u2014 not home after"), 1u);
  EXPECT_EQ(count_in_log("chase: watchdog closed="), 0u) << "the closer of the hit is at it";
  EXPECT_EQ(orders_since(before), (Orders{"countdown-hide", "end-chase"}));
  EXPECT_EQ(window(), plan.home);
  EXPECT_FALSE(rt().chase_plan);
  expect_rearmed_when_the_close_ends("chase: hit \u2014 closed=1");
}

TEST_F(SlowClose, TheWatchdogBeforeTheHitClosesTheTabsItselfAndThenReArms) {
  const ChasePlan plan = chase();
  const std::size_t before = orders().size();
  step(limit(plan));
  EXPECT_EQ(count_in_log("chase: watchdog \u2014 not home after"), 1u);
  // The chase is over, so the late hit starts no close of its own; the held close is the
  // watchdog's.
  pounce_cue(slow, "hit", 0.3);  // a late cue finds the chase over and closes nothing of its own
  runtime.run_ready();
  expect_rearmed_when_the_close_ends("chase: watchdog closed=1");
  EXPECT_EQ(desktop->tab_names("Weather - Chromium"), std::vector<std::string>{"*Weather"});
  EXPECT_EQ(orders_since(before), (Orders{"countdown-hide", "end-chase"}));
  EXPECT_EQ(window(), plan.home);
}

TEST_F(SlowClose, AWatchdogAsThePawComesDownReArmsOnlyOnceTheTabsAreClosed) {
  const ChasePlan plan = chase();
  // The watchdog's time runs out on its worker while the page's hit is handed to the guard.
  slow.hooks.close_tabs_at_hit = [this](std::uint64_t chase_id, const GuardConfig& config) {
    // The watchdog fires just as the hit reaches the guard; the real close at the hit then finds
    // the chase over.
    chase_watchdog(slow, chase_id);
    runtime.run_ready();
    close_tabs_at_hit(slow, chase_id, config);
  };
  pounce_cue(slow, "hit", 0.3);
  runtime.run_ready();
  EXPECT_EQ(count_in_log("chase: watchdog \u2014 not home after"), 1u);
  expect_rearmed_when_the_close_ends("chase: watchdog closed=1");
  EXPECT_EQ(count_in_log("chase: hit \u2014"), 0u) << "one close: the chase was over for the hit";
  EXPECT_EQ(window(), plan.home);
}

TEST_F(SlowClose, APetWindowClosedWhileTheHitsCloseRunsLeavesTheReArmingToTheCloser) {
  chase();
  pounce_cue(slow, "hit", 0.3);
  runtime.run_ready();
  fake.windows.windows.erase("dog");
  // The closed window ends the chase, but the guard re-arms only when the hit's close ends.
  on_pet_window_destroyed(slow);
  EXPECT_FALSE(rt().chase_plan);
  expect_rearmed_when_the_close_ends("chase: hit \u2014 closed=1");
}

}  // namespace
}  // namespace wimbler
