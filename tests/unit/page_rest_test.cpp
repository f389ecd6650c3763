// The pet page at rest, on the fake platform and virtual time: when the page's web process is given
// back (a long, quiet sleep under the program's loop only), what happens to what arrives meanwhile
// (held in order, the page woken, handed over at its start), and the pointer while the page is away.
// And a page whose web process ended by itself: loaded again after a wait, asleep under the loop or
// entering anew, with what the old page showed that the program still holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "root/composition.hpp"
#include "app/pet_orders.hpp"
#include "pet/page_rest.hpp"
#include "pet/pet_choice.hpp"
#include "pet/pet_commands.hpp"
#include "pet/pet_window.hpp"
#include "pet/phase_handling.hpp"
#include "reminders/reminder_ring.hpp"
#include "support/commands.hpp"
#include "support/pet_fixture.hpp"

namespace wimbler {
namespace {

using json = nlohmann::json;
using platform::PointerSample;
using platform::WindowEventKind;
using std::chrono::milliseconds;
using std::chrono::seconds;

class PageRest : public test::PetFixture {
 protected:
  PageRest() {
    table.add("pet", pet_commands());
    for (const char* prefix : {"golden", "tabby"}) {
      const std::string base = std::string("/loops/") + prefix + "_sleep";
      fake.assets.files[base + ".png"] = "sheet";
      fake.assets.files[base + ".json"] =
          R"({"clip": [1290, 720], "box": [286, 469, 697, 229], "frames": 38, "fps": 12, "columns": 8})";
    }
    fake.windows.on_window_event = [this](platform::WindowEvent& e) { on_window_event(app, e); };
    show_pet_window(app);  // 931 x 845 at (0, 195)
    fake.screens.cursor = platform::PhysicalPoint{1500, 100};  // far from the pet
    rt().phase = Phase::Sleep;
  }
  CommandResult call(const std::string& name, json args = json::object()) {
    return test::invoke_now(table, &app, name, std::move(args));
  }
  // The page hands the loop over: the sleep clip fills the bottom 520 pixels of the window.
  void hand_over(bool shape = true) {
    // (a card up: the page decides the pass-through, and the loop lies beneath the page's card)
    json args{{"frame", 10u}, {"left", false}, {"box", {{"x", 0u}, {"y", 325u}, {"width", 931u}, {"height", 520u}}},
              {"shape", shape}, {"beneath", !shape}};
    ASSERT_TRUE(call("sleep_loop_show", args).ok());
  }
  // Virtual time passes, the event loop runs what it is given.
  void pass(milliseconds total) {
    for (milliseconds step{250}; total.count() > 0; total -= step) {
      runtime.advance(std::min(step, total));
      fake.loop.run_posted();
    }
  }
  void rest() {
    const std::size_t before = calls("rest_page dog");
    hand_over();
    pass(seconds(600) + kRestQuiet + milliseconds(250));
    ASSERT_EQ(calls("rest_page dog"), before + 1);
  }
  void pointer(WindowEventKind kind, double x, double y, bool double_click = false) {
    fake.windows.pointer("dog", kind, PointerSample{x, y, double_click});
  }
  void click(double x, double y, bool double_click = false) {
    pointer(WindowEventKind::PointerPressed, x, y);
    pointer(WindowEventKind::PointerReleased, x, y, double_click);
  }
  // The kinds of what the woken page is handed, as "wb:stare", "geometry", "hop".
  static std::vector<std::string> away(const json& rest) {
    std::vector<std::string> out;
    for (const json& item : rest.at("away")) {
      const std::string event = item.at("event");
      out.push_back(event == "wb" ? "wb:" + item.at("payload").at("type").get<std::string>() : event);
    }
    return out;
  }
  CommandTable table;
};

TEST_F(PageRest, RestsOnlyAfterALongQuietSleepUnderTheProgramsLoop) {
  rest();
  EXPECT_EQ(count_in_log("pet page: resting after 600 s asleep under the program's loop"), 1u);

  struct Case {
    const char* what;
    std::function<void()> meanwhile;  // runs 598 s after the hand-over
    bool rests_later;                          // once it is quiet again, within the next 20 s
  };
  const std::vector<Case> cases = {
      {"the page took the loop back", [this] { ASSERT_TRUE(call("sleep_loop_take").ok()); }, false},
      {"a card took the input shape", [this] { hand_over(false); }, false},
      // (the program shapes the input, the card's box beside the pet)
      {"a card is up", [this] { fake.windows.windows.at("dog").input_boxes = {{100, 100, 320, 96}}; }, false},
      {"the pet woke", [this] { rt().phase = Phase::StareIn; }, false},
      {"an order went to the page", [this] { emit_pet(app, pet_order("reminder-place")); }, true},
      {"the pointer rests on the pet", [this] { fake.screens.cursor = platform::PhysicalPoint{465, 945}; }, false},
      // (the window takes the pointer in the sleeping pet's box, above the frames' pixels too)
      {"the pointer rests in the sleep box above the back", [this] { fake.screens.cursor = platform::PhysicalPoint{465, 810}; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forget_page_rest(app);
    fake.windows.calls.clear();
    fake.windows.windows.at("dog").page_resting = false;
    fake.windows.windows.at("dog").input_boxes.clear();
    rt().phase = Phase::Sleep;
    fake.screens.cursor = platform::PhysicalPoint{1500, 100};
    hand_over();
    pass(seconds(598));
    c.meanwhile();
    pass(seconds(2) + kRestQuiet + milliseconds(250));
    EXPECT_EQ(calls("rest_page dog"), 0u) << "not while anything is going on";
    pass(seconds(20));
    EXPECT_EQ(calls("rest_page dog"), c.rests_later ? 1u : 0u);
  }

  // A pointer that moves between the two looks may have clicked the pet: not yet.
  forget_page_rest(app);
  fake.windows.calls.clear();
  fake.screens.cursor = platform::PhysicalPoint{1500, 100};
  hand_over();
  pass(seconds(600) + milliseconds(250));
  fake.screens.cursor = platform::PhysicalPoint{1600, 100};
  pass(kRestQuiet);
  EXPECT_EQ(calls("rest_page dog"), 0u);
  pass(kRestQuiet);
  EXPECT_EQ(calls("rest_page dog"), 1u) << "still and away for two looks";

  app.pet_page_rest_after = seconds(0);
  forget_page_rest(app);
  fake.windows.calls.clear();
  hand_over();
  pass(seconds(3600));
  EXPECT_EQ(calls("rest_page dog"), 0u) << "zero: never";
}

TEST_F(PageRest, WhatArrivesMeanwhileWakesThePageAndIsHandedToItInOrder) {
  rest();
  emit_pet(app, reminder_order("Stretch", "9:05 PM", false, std::nullopt));
  EXPECT_EQ(calls("wake_page dog"), 1u);
  emit_pet(app, stare_order(3, true));
  show_pet_window(app);  // the geometry
  EXPECT_EQ(calls("wake_page dog"), 1u) << "woken once";
  EXPECT_TRUE(fake.pages.emitted.empty() || orders().empty());
  EXPECT_TRUE(fake.pages.dropped.empty()) << "nothing was sent to the page that is not there";
  EXPECT_EQ(count_in_log("pet page: waking (reminder)"), 1u);

  fake.windows.loop_advance = 5;  // the loop went on while the page came back
  const auto reply = call("dog_ready");
  ASSERT_TRUE(reply.ok());
  const json handed = (*reply)["rest"];
  EXPECT_EQ(away(handed), (std::vector<std::string>{"wb:reminder", "wb:stare", "geometry"}));
  EXPECT_EQ(handed["away"][1]["payload"], (json{{"type", "stare"}, {"barkLimit", 3}, {"flip", true}}));
  EXPECT_EQ(handed["loop"], (json{{"box", {{"x", 0}, {"y", 325}, {"width", 931}, {"height", 520}}},
                                {"frame", 20},  // sheet frame 5 + 5, clip frame 20
                                {"left", false},
                                {"shape", true}}));
  EXPECT_EQ(calls("page_awake dog"), 1u) << "the page has the pointer again";

  // The page is back: orders go to it directly, and nothing more wakes it.
  emit_pet(app, pet_order("notice"));
  EXPECT_EQ(orders(), (std::vector<std::string>{"notice"}));
  EXPECT_EQ(call("dog_ready")->at("rest"), nullptr) << "a later start is a plain one";

  // The "!" of a stare comes 350 ms after the stare reached the page, not after it was sent.
  rest();
  emit_pet(app, stare_order(3, true));
  spawn_reminder_notice_task(app);
  pass(seconds(2));
  ASSERT_TRUE(call("dog_ready").ok());
  on_phase_changed(app, Phase::StareIn);  // the page, starting the stare it was handed
  const auto notices = [this] { const auto o = orders(); return std::count(o.begin(), o.end(), "notice"); };
  const auto before = notices();
  pass(milliseconds(200));
  EXPECT_EQ(notices(), before);
  pass(milliseconds(300));
  EXPECT_EQ(notices(), before + 1);
  rt().phase = Phase::Sleep;

  // A page that does not come back is loaded again.
  rest();
  const std::size_t wakes = calls("wake_page dog");
  emit_pet(app, pet_order("walkOut"));
  pass(seconds(21));
  EXPECT_EQ(calls("wake_page dog"), wakes + 2);
  EXPECT_EQ(count_in_log("pet page: not back after 20 s, loading it again"), 1u);
}

TEST_F(PageRest, ThePointerWhileThePageIsAway) {
  rest();
  const std::uint32_t petted = settings().pet_count;

  // A press wakes the page; a move of more than 4 pixels drags the window at once.
  pointer(WindowEventKind::PointerPressed, 465, 700);
  EXPECT_EQ(calls("wake_page dog"), 1u);
  pointer(WindowEventKind::PointerMoved, 467, 702);
  EXPECT_EQ(calls("start_dragging dog"), 0u);
  pointer(WindowEventKind::PointerMoved, 470, 705);
  EXPECT_EQ(calls("start_dragging dog"), 1u);
  pointer(WindowEventKind::PointerReleased, 470, 705);

  // A click counts at once and its hop waits for the page; a double click's second click opens the TV.
  click(465.5, 585);
  click(465.5, 585);
  click(465.5, 585, true);
  EXPECT_EQ(settings().pet_count, petted + 2);
  json handed = (*call("dog_ready"))["rest"];
  EXPECT_EQ(away(handed), (std::vector<std::string>{"hop", "hop", "tv"}));
  EXPECT_EQ(handed["away"][0]["payload"], (json{{"u", 0.5}, {"v", 0.5}}));
  EXPECT_EQ(handed["away"][2]["payload"], nullptr);
  // Back under the same loop (no new hand-over: nothing changed), the page rests again in time.
  const std::size_t rests = calls("rest_page dog");
  pass(seconds(600) + kRestQuiet + milliseconds(250));
  EXPECT_EQ(calls("rest_page dog"), rests + 1);

  // A press under way when the page starts: the pointer stays the program's until the release, whose
  // hop then goes to the page as it is.
  pointer(WindowEventKind::PointerPressed, 465, 585);
  fake.windows.calls.clear();
  handed = (*call("dog_ready"))["rest"];
  EXPECT_TRUE(handed["away"].empty());
  EXPECT_EQ(calls("page_awake dog"), 0u);
  pointer(WindowEventKind::PointerReleased, 465, 585);
  EXPECT_EQ(calls("page_awake dog"), 1u);
  ASSERT_FALSE(fake.pages.emitted.empty());
  EXPECT_EQ(fake.pages.emitted.back().event, "hop");
  EXPECT_EQ(settings().pet_count, petted + 3);
}

TEST_F(PageRest, APetChangeOrAClosedWindowEndsTheRest) {
  rest();
  emit_pet(app, pet_order("reminder-place"));
  set_pet(app, "cat");  // the page loads anew with the new pet and starts by entering
  EXPECT_GE(calls("wake_page dog"), 1u);
  EXPECT_EQ(call("dog_ready")->at("rest"), nullptr);
  fake.loop.run_posted();
  EXPECT_TRUE(orders().empty()) << "what was held for the old page went with it";

  rt().phase = Phase::Sleep;
  rest();
  ASSERT_TRUE(fake.windows.destroy("dog").ok());
  on_pet_window_destroyed(app);
  show_pet_window(app);
  emit_pet(app, pet_order("start"));
  EXPECT_EQ(orders(), (std::vector<std::string>{"start"})) << "a new window's page is there";
}

Reminder card_reminder() {
  Reminder r;
  r.id = "c0ffee00" + std::string(24, '0');
  r.message = "Stretch your legs";
  r.fire_at = 90;
  return r;
}

TEST_F(PageRest, AnEndedPageComesBackAsleepUnderTheLoopWithItsCard) {
  // Asleep under the program's loop, a reminder's card up over it (the loop beneath the page, the
  // card's box taking the pointer).
  rt().current_reminder = card_reminder();
  json args{{"frame", 10u}, {"left", false}, {"box", {{"x", 0u}, {"y", 325u}, {"width", 931u}, {"height", 520u}}},
            {"shape", true}, {"beneath", true}};
  ASSERT_TRUE(call("sleep_loop_show", args).ok());
  fake::FakeWindow& w = fake.windows.windows.at("dog");
  w.input_boxes = {{100, 100, 320, 96}};
  w.ignore_cursor = false;  // the page's probe had the pointer over the card

  fake.windows.end_page("dog", "crashed");
  EXPECT_EQ(count_in_log("page dog: its web process crashed; loading it again in 1 s"), 1u);
  EXPECT_TRUE(w.input_boxes.empty());
  EXPECT_TRUE(w.ignore_cursor) << "the window lets the pointer through again";
  EXPECT_TRUE(w.pointer_taken) << "the window takes the pointer on the sleeping pet";
  EXPECT_TRUE(w.loop) << "the program goes on drawing the sleeping pet";
  EXPECT_EQ(rt().phase, Phase::Sleep);

  // Meanwhile an order waits and wakes nothing; a click on the pet counts, its hop waits too.
  const std::uint32_t petted = settings().pet_count;
  emit_pet(app, pet_order("reminder-place"));
  click(465.5, 585);
  EXPECT_EQ(settings().pet_count, petted + 1);
  pass(milliseconds(750));
  EXPECT_EQ(w.page_loads, 0);
  pass(milliseconds(250));
  EXPECT_EQ(w.page_loads, 1) << "loaded again a second after the end";
  EXPECT_TRUE(orders().empty());

  const auto reply = call("dog_ready");
  ASSERT_TRUE(reply.ok());
  const json handed = (*reply)["rest"];
  EXPECT_EQ(away(handed), (std::vector<std::string>{"wb:reminder-place", "hop"}));
  EXPECT_EQ(handed["loop"]["shape"], true);
  EXPECT_EQ(calls("page_awake dog"), 1u);
  fake.loop.run_posted();
  EXPECT_EQ(orders(), (std::vector<std::string>{"reminder"})) << "the card again, after the reply";
  EXPECT_EQ(order("reminder")["message"], "Stretch your legs");
}

TEST_F(PageRest, AnEndedPageOfAPetAwakeEntersAnew) {
  struct Case {
    const char* what;
    std::function<void()> before;
    bool card = false;                   // a reminder's card comes back
    std::optional<PendingAlarm> alarm;   // a guard stare waits for the pet to fall asleep again
    bool stare_stays = false;            // a guard stare goes on as it is
  };
  const PendingAlarm youtube{{"youtube.com"}, 90, false};
  auto guard_stare = [this](PetPhase phase, bool counting) {
    return [this, phase, counting] {
      rt().phase = phase;
      rt().stare_active = true;
      rt().stare_rules = {"youtube.com"};
      rt().threshold = 90;
      rt().countdown_active = counting;
      rt().countdown_remaining = counting ? 7 : 0;
    };
  };
  const std::vector<Case> cases = {
      {"entering", [this] { rt().phase = Phase::Intro; }, false, std::nullopt},
      {"a reminder's stare before its card",
       [this] {
         rt().phase = Phase::StareIn;
         rt().current_reminder = card_reminder();
         rt().reminder_stare = true;
       },
       true, std::nullopt},
      {"barking with the reminder's card up",
       [this] {
         rt().phase = Phase::GuardBark;
         rt().current_reminder = card_reminder();
       },
       true, std::nullopt},
      {"a guard stare before its bark", guard_stare(Phase::StareIn, false), false, youtube},
      {"a guard stare counting down", guard_stare(Phase::GuardBark, true), false, youtube},
      // (the tabs are being closed, and the closer or the chase's watchdog ends the stare)
      {"a guard stare whose countdown ran out", guard_stare(Phase::GuardBark, false), false, std::nullopt, true},
      // (nothing of the pet stays on screen)
      {"asleep, drawn by the page", [] {}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forget_page_rest(app);
    rt() = RuntimeState::initial(now());
    rt().pet_wanted = true;
    rt().phase = Phase::Sleep;
    rt().tv_open = true;
    hand_over();
    ASSERT_TRUE(call("sleep_loop_take").ok());
    ASSERT_TRUE(call("sleep_loop_hide").ok());
    c.before();
    fake.pages.emitted.clear();
    fake::FakeWindow& w = fake.windows.windows.at("dog");
    w.page_loads = 0;
    w.page_resting = false;

    fake.windows.end_page("dog", "crashed");
    EXPECT_EQ(rt().phase, Phase::Off) << "the new page enters, as after a pet change";
    EXPECT_FALSE(rt().tv_open) << "the TV went with the page";
    EXPECT_FALSE(rt().reminder_stare);
    EXPECT_EQ(rt().pending_alarm, c.alarm);
    EXPECT_EQ(rt().stare_active, c.stare_stays);
    if (c.alarm) {
      EXPECT_FALSE(rt().countdown_active);
    }
    pass(seconds(1));
    ASSERT_EQ(w.page_loads, 1);

    const auto reply = call("dog_ready");
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ((*reply)["phase"], "off");
    EXPECT_EQ((*reply)["wanted"], true);
    EXPECT_EQ((*reply)["rest"], nullptr);
    fake.loop.run_posted();
    EXPECT_EQ(orders(), c.card ? std::vector<std::string>{"reminder"} : std::vector<std::string>{});

    // The new page enters and falls asleep: a waiting guard stare begins then.
    on_phase_changed(app, Phase::Intro);
    on_phase_changed(app, Phase::Sleep);
    pass(milliseconds(750));
    const auto sent = orders();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "stare"), c.alarm ? 1 : 0);
  }
  EXPECT_EQ(count_in_log("tv: close (page ended) \u2014 guard: youtube resumed"), cases.size());
}

TEST_F(PageRest, AnEndedPageThatKeepsEndingIsLoadedLessOften) {
  hand_over();
  fake::FakeWindow& w = fake.windows.windows.at("dog");
  const auto end_then_load = [&](milliseconds wait) {
    const int loads = w.page_loads;
    fake.windows.end_page("dog", "crashed");
    // what arrives meanwhile waits for the load, a press too
    emit_pet(app, pet_order("reminder-place"));
    pointer(WindowEventKind::PointerPressed, 465, 585);
    pointer(WindowEventKind::PointerReleased, 465, 585);
    pass(wait - milliseconds(250));
    EXPECT_EQ(w.page_loads, loads) << wait.count();
    pass(milliseconds(250));
    EXPECT_EQ(w.page_loads, loads + 1) << wait.count();
    w.page_resting = false;
  };
  end_then_load(seconds(1));
  end_then_load(seconds(2));  // it ended again while it started
  end_then_load(seconds(4));
  EXPECT_EQ(count_in_log("page dog: its web process crashed; loading it again in "), 3u) << "once a step";
  EXPECT_EQ(count_in_log("loading it again in 4 s"), 1u);
  // Back and up for a minute: the next end waits a second again.
  ASSERT_TRUE(call("dog_ready").ok());
  pass(seconds(60));
  end_then_load(seconds(1));
}

}  // namespace
}  // namespace wimbler
