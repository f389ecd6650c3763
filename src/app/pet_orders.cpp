/*
 * Routes every pet-page event through the rest record in runtime.page_rest, guarded by
 * runtime_mutex. An awake page gets events at once; any other stage queues them in a bounded list,
 * and a resting page is also woken. Each wake takes a new wake_seq, and a watchdog reloads the
 * page every 20 s until the stage or the sequence moves on. after_pet_page_got polls until the
 * page is back before it starts timing work. The rest of the file builds order payloads.
 */
#include "app/pet_orders.hpp"

#include <mutex>
#include <utility>

#include <fmt/format.h>

namespace wimbler {
namespace {

// Beyond this many held events the oldest go: a page that never comes back must not grow the heap.
constexpr std::size_t kHeldLimit = 256;
// A woken page that has not started by then is loaded again.
constexpr platform::Duration kWakeWatch{20'000};

// For the wb event the log names the order's type, so {"type":"stare"} logs as stare. Any other
// event, or a payload without a string type, logs the event name.
std::string held_name(const std::string& event, const nlohmann::ordered_json& payload) {
  if (event == kPetOrderEvent && payload.is_object()) {
    const auto it = payload.find("type");
    if (it != payload.end() && it->is_string()) return it->get<std::string>();
  }
  return event;
}

// Re-arms itself every kWakeWatch while the same wake is still waking. pet_page_back,
// pet_page_ended and a newer wake all increment wake_seq, which stops the chain.
void watch_wake(App& app, std::uint64_t seq) {
  app.runtime.after(kWakeWatch, [&app, seq] {
    AppState* state = app.state();
    if (state == nullptr) return;
    {
      std::lock_guard lock(state->runtime_mutex);
      const PetPageRest& r = state->runtime.page_rest;
      if (r.stage != PageRestStage::waking || r.wake_seq != seq) return;
    }
    app.log.append(fmt::format("pet page: not back after {} s, loading it again", kWakeWatch.count() / 1000));
    (void)app.platform.windows.wake_page(kPetLabel);
    watch_wake(app, seq);
  });
}

}  // namespace

void emit_pet(App& app, const PetOrder& order) { send_to_pet_page(app, kPetOrderEvent, order); }

void send_to_pet_page(App& app, const std::string& event, const nlohmann::ordered_json& payload) {
  // With no pet window the event is dropped, not held.
  if (!app.platform.windows.exists(kPetLabel)) return;
  AppState* state = app.state();
  bool held = false;
  bool wake = false;
  bool overflow = false;
  // With no state there is nothing to hold, so held stays false and the event is emitted directly.
  if (state != nullptr) {
    std::lock_guard lock(state->runtime_mutex);
    PetPageRest& r = state->runtime.page_rest;
    if (r.stage == PageRestStage::awake) {
      r.last_sent_ms = app.runtime.monotonic_ms();
    } else {
      held = true;
      wake = r.stage == PageRestStage::resting;
      // At kHeldLimit entries the oldest is erased before the new one is appended, so the queue
      // stays at 256.
      if (r.held.size() >= kHeldLimit) {
        r.held.erase(r.held.begin());
        overflow = true;
      }
      r.held.push_back({event, payload});
    }
  }
  // The emit happens outside the lock, and a failed emit is dropped.
  if (!held) {
    (void)app.platform.pages.emit_to(kPetLabel, event, payload);
    return;
  }
  if (overflow) app.log.append("pet page: too much held while away, the oldest dropped");
  // Only a resting page is woken from here; waking and ended stages keep holding events, and
  // wake_pet_page rechecks the stage under the lock.
  if (wake) wake_pet_page(app, held_name(event, payload));
}

namespace {

// The page away in `from` starts loading anew: the number of this wake, or none when it was not away so.
std::optional<std::uint64_t> start_wake(App& app, PageRestStage from) {
  AppState* state = app.state();
  if (state == nullptr) return std::nullopt;
  std::lock_guard lock(state->runtime_mutex);
  PetPageRest& r = state->runtime.page_rest;
  // Testing and moving the stage under one lock means that of several concurrent wakes, only one
  // starts a load.
  if (r.stage != from) return std::nullopt;
  r.stage = PageRestStage::waking;
  r.wake_started_ms = app.runtime.monotonic_ms();
  // The incremented sequence identifies this wake to watch_wake.
  return ++r.wake_seq;
}

void load_pet_page(App& app, std::uint64_t seq) {
  // A failed wake is only logged; the watchdog still starts and retries every 20 s.
  if (auto woken = app.platform.windows.wake_page(kPetLabel); !woken) {
    app.log.append("pet page: waking failed: " + woken.error());
  }
  watch_wake(app, seq);
}

}  // namespace

void wake_pet_page(App& app, const std::string& why) {
  const auto seq = start_wake(app, PageRestStage::resting);
  if (!seq) return;
  app.log.append("pet page: waking (" + why + ")");
  load_pet_page(app, *seq);
}

void pet_page_ended(App& app) {
  AppState* state = app.state();
  if (state == nullptr) return;
  std::uint64_t stale = 0;
  {
    std::lock_guard lock(state->runtime_mutex);
    PetPageRest& r = state->runtime.page_rest;
    // The ended stage is not resting, so send_to_pet_page holds events without waking the page
    // until load_ended_pet_page.
    r.stage = PageRestStage::ended;
    ++r.wake_seq;  // a wake under way is over
    r.press.reset();  // the page had it
    // The rest timer id is taken and zeroed under the lock, and cancelled after the lock is
    // released.
    stale = std::exchange(r.rest_timer, 0);
  }
  if (stale != 0) (void)app.runtime.cancel(stale);
}

void load_ended_pet_page(App& app) {
  if (const auto seq = start_wake(app, PageRestStage::ended)) load_pet_page(app, *seq);
}

namespace {

constexpr platform::Duration kAwayPoll{100};
// 600 polls of 100 ms bound the wait for the page at one minute.
constexpr int kAwayPolls = 600;

bool pet_page_away(App& app) {
  AppState* state = app.state();
  if (state == nullptr) return false;
  std::lock_guard lock(state->runtime_mutex);
  return state->runtime.page_rest.stage != PageRestStage::awake;
}

void once_back(App& app, platform::Duration delay, std::function<void()> work, int polls) {
  // The delay starts once the page is awake or the polls run out; a page still away after 600
  // polls gets the work anyway.
  if (!pet_page_away(app) || polls <= 0) {
    app.runtime.after(delay, std::move(work));
    return;
  }
  app.runtime.after(kAwayPoll, [&app, delay, work = std::move(work), polls]() mutable {
    once_back(app, delay, std::move(work), polls - 1);
  });
}

}  // namespace

void after_pet_page_got(App& app, platform::Duration delay, std::function<void()> work) {
  once_back(app, delay, std::move(work), kAwayPolls);
}

void notice_after_stare(App& app, platform::Duration delay) {
  after_pet_page_got(app, delay, [&app] {
    AppState* state = app.state();
    if (state == nullptr) return;
    bool herald = false;
    {
      std::lock_guard lock(state->runtime_mutex);
      const RuntimeState& rt = state->runtime;
      // A reminder done while its stare began has no card left to announce.
      const bool reminder_gone = rt.reminder_stare && !rt.current_reminder.has_value();
      // The notice is sent only if the phase is still StareIn when the delay ends.
      herald = rt.phase == Phase::StareIn && !reminder_gone;
    }
    if (herald) emit_pet(app, pet_order("notice"));
  });
}

std::vector<HeldPageEvent> pet_page_back(App& app) {
  AppState* state = app.state();
  if (state == nullptr) return {};
  std::lock_guard lock(state->runtime_mutex);
  PetPageRest& r = state->runtime.page_rest;
  r.stage = PageRestStage::awake;
  r.last_sent_ms = app.runtime.monotonic_ms();
  // Bumping wake_seq stops any pending watch_wake chain.
  ++r.wake_seq;
  // Hands back the queue and leaves it empty for the next time the page goes away.
  return std::exchange(r.held, {});
}

PetOrder pet_order(const std::string& type) { return PetOrder{{"type", type}}; }

PetOrder bubble_order(const std::string& text, const std::vector<BubbleButton>& buttons) {
  nlohmann::json list = nlohmann::json::array();
  for (const BubbleButton& b : buttons) list.push_back({{"id", b.id}, {"title", b.title}});
  return PetOrder{{"type", "bubble"}, {"text", text}, {"buttons", std::move(list)}};
}

PetOrder stare_order(std::optional<std::uint32_t> bark_limit, bool flip) {
  // barkLimit is always present, null for a guard stare; flip is added only alongside a number.
  PetOrder order{{"type", "stare"}, {"barkLimit", nullptr}};
  if (bark_limit) {
    order["barkLimit"] = *bark_limit;
    order["flip"] = flip;
  }
  return order;
}

PetOrder countdown_order(std::int64_t total, const std::string& caption, const std::string& hint,
                         const std::vector<RuleMark>& marks) {
  nlohmann::json list = nlohmann::json::array();
  for (const RuleMark& m : marks) list.push_back(m.to_json());
  return PetOrder{{"type", "countdown"}, {"total", total}, {"caption", caption}, {"hint", hint},
                  {"marks", std::move(list)}};
}

PetOrder countdown_update_order(std::int64_t remaining) {
  return PetOrder{{"type", "countdown-update"}, {"remaining", remaining}};
}

PetOrder countdown_finish_order(const std::string& message, const std::string& hint) {
  return PetOrder{{"type", "countdown-finish"}, {"message", message}, {"hint", hint}};
}

PetOrder reminder_order(const std::string& message, const std::string& time, bool health,
                        const std::optional<std::string>& icon) {
  // icon is always present, null when none is given.
  PetOrder order{{"type", "reminder"}, {"message", message}, {"time", time}, {"health", health}, {"icon", nullptr}};
  if (icon) order["icon"] = *icon;
  return order;
}

PetOrder run_order(bool left) { return PetOrder{{"type", "run"}, {"left", left}}; }

// For example, 59 gives "59 s", 120 gives "2 min" and 125 gives "2 min 5 s".
std::string duration_label(std::uint64_t seconds) {
  if (seconds == 0) return "Right away";
  if (seconds < 60) return fmt::format("{} s", seconds);
  if (seconds % 60 == 0) return fmt::format("{} min", seconds / 60);
  return fmt::format("{} min {} s", seconds / 60, seconds % 60);
}


}  // namespace wimbler
