#include "pet/page_rest.hpp"

#include <cmath>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "app/pet_orders.hpp"
#include "pet/pet_clicks.hpp"
#include "pet/pet_geometry.hpp"
#include "pet/sleep_box.hpp"
#include "pet/sleep_loop.hpp"

namespace wimbler {
namespace {

using platform::PageValue;

// The pointer counts as on the pet within this margin around where the sleeping pet is drawn (window
// pixels).
constexpr double kNearPet = 8;

struct CursorLook {
  bool readable = false;
  double x = 0;
  double y = 0;
  bool operator==(const CursorLook&) const = default;
};

CursorLook look_at_cursor(App& app) {
  const nlohmann::json at = cursor_probe(app);
  if (!at.is_array() || at.size() != 2 || !at[0].is_number() || !at[1].is_number()) return {};
  return {true, at[0].get<double>(), at[1].get<double>()};
}

// Where the sleeping pet is drawn: the part of the clip's box its sheet's frames cover.
SleepLoopArgs pet_box(App& app, const SleepLoopArgs& clip) {
  const auto sheet = sleep_loop_sheet(app.platform.assets, shown_pet(app));
  if (!sheet || sheet->clip_width <= 0 || sheet->clip_height <= 0) return clip;
  const double kx = clip.width / sheet->clip_width;
  const double ky = clip.height / sheet->clip_height;
  const platform::PixelRect& c = sheet->crop;
  SleepLoopArgs box = clip;
  box.x = clip.x + (clip.left ? sheet->clip_width - c.x - c.width : c.x) * kx;
  box.y = clip.y + c.y * ky;
  box.width = c.width * kx;
  box.height = c.height * ky;
  return box;
}

bool near_box(const platform::LogicalRect& box, const CursorLook& cursor) {
  return cursor.x >= box.x - kNearPet && cursor.x <= box.x + box.width + kNearPet && cursor.y >= box.y - kNearPet &&
         cursor.y <= box.y + box.height + kNearPet;
}

// On the drawn pet or in its sleep box (the window takes the pointer there too).
bool on_the_pet(App& app, const SleepLoopArgs& clip, const CursorLook& cursor) {
  if (!cursor.readable) return false;
  const SleepLoopArgs drawn = pet_box(app, clip);
  const platform::LogicalRect clip_box{clip.x, clip.y, clip.width, clip.height};
  return near_box({drawn.x, drawn.y, drawn.width, drawn.height}, cursor) ||
         near_box(sleep_box_in(sleep_box_of(shown_pet(app)), clip_box, clip.left), cursor);
}

void rest_now(App& app, std::uint64_t seq);

// A look at the page and the pointer: the page rests at the second quiet look in a row.
void look(App& app, std::uint64_t seq, std::optional<CursorLook> first);

void plan_look(App& app, std::uint64_t seq, platform::Duration delay, std::optional<CursorLook> first) {
  AppState* state = app.state();
  if (state == nullptr) return;
  const platform::TimerId timer = app.runtime.after(delay, [&app, seq, first] {
    (void)app.platform.loop.post([&app, seq, first] { look(app, seq, first); });
  });
  std::uint64_t stale = 0;
  {
    std::lock_guard lock(state->runtime_mutex);
    PetPageRest& r = state->runtime.page_rest;
    if (r.loop_seq == seq) {
      stale = std::exchange(r.rest_timer, timer);
    } else {
      stale = timer;  // the loop changed meanwhile
    }
  }
  if (stale != 0) (void)app.runtime.cancel(stale);
}

void look(App& app, std::uint64_t seq, std::optional<CursorLook> first) {
  AppState* state = app.state();
  if (state == nullptr || !app.platform.windows.exists(kPetLabel)) return;
  SleepLoopArgs clip;
  std::int64_t last_sent = 0;
  {
    std::lock_guard lock(state->runtime_mutex);
    const RuntimeState& rt = state->runtime;
    const PetPageRest& r = rt.page_rest;
    if (r.stage != PageRestStage::awake || r.loop_seq != seq || !r.loop || !r.loop->shape || rt.phase != Phase::Sleep) {
      return;
    }
    clip = *r.loop;
    last_sent = r.last_sent_ms;
  }
  const CursorLook cursor = look_at_cursor(app);
  const bool quiet = app.runtime.monotonic_ms() - last_sent >= kRestQuiet.count();
  // A card up (its box takes the pointer) keeps the page: resting would take the card away.
  if (!quiet || on_the_pet(app, clip, cursor) || app.platform.windows.has_input_boxes(kPetLabel)) {
    return plan_look(app, seq, kRestQuiet, std::nullopt);
  }
  // The pointer must not have moved between the two looks: a click may have come between them, and
  // the page would still be answering it.
  if (!first || !(*first == cursor)) return plan_look(app, seq, kRestQuiet, cursor);
  rest_now(app, seq);
}

void rest_now(App& app, std::uint64_t seq) {
  AppState* state = app.state();
  {
    std::lock_guard lock(state->runtime_mutex);
    PetPageRest& r = state->runtime.page_rest;
    if (r.stage != PageRestStage::awake || r.loop_seq != seq ||
        app.runtime.monotonic_ms() - r.last_sent_ms < kRestQuiet.count()) {
      return;
    }
    // From here on, whatever is sent to the page is held.
    r.stage = PageRestStage::resting;
    r.press.reset();
    r.rest_timer = 0;
  }
  if (auto rested = app.platform.windows.rest_page(kPetLabel); !rested) {
    {
      std::lock_guard lock(state->runtime_mutex);
      PetPageRest& r = state->runtime.page_rest;
      if (r.stage == PageRestStage::resting && r.held.empty()) r.stage = PageRestStage::awake;
    }
    app.log.append("pet page: could not rest: " + rested.error());
    return;
  }
  app.log.append(fmt::format("pet page: resting after {} s asleep under the program's loop",
                             app.pet_page_rest_after.count()));
}

void hand_pointer_back(App& app) { (void)app.platform.windows.page_awake(kPetLabel); }

PageValue hop_point(App& app, const PetPageRest::Press& press, const std::optional<SleepLoopArgs>& loop) {
  const double width = pet_geometry(app).width;
  PageValue at = PageValue::object();
  at["u"] = width > 0 ? press.x / width : 0.0;
  at["v"] = loop && loop->height > 0 ? (press.y - loop->y) / loop->height : 1.0;
  return at;
}

}  // namespace

void note_sleep_loop(App& app, const std::optional<SleepLoopArgs>& shown) {
  AppState* state = app.state();
  if (state == nullptr) return;
  std::uint64_t seq = 0;
  std::uint64_t stale = 0;
  bool plan = false;
  {
    std::lock_guard lock(state->runtime_mutex);
    PetPageRest& r = state->runtime.page_rest;
    r.loop = shown;
    seq = ++r.loop_seq;
    stale = std::exchange(r.rest_timer, 0);
    plan = shown && shown->shape && r.stage == PageRestStage::awake && app.pet_page_rest_after.count() > 0;
  }
  if (stale != 0) (void)app.runtime.cancel(stale);
  if (plan) plan_look(app, seq, std::chrono::duration_cast<platform::Duration>(app.pet_page_rest_after), std::nullopt);
}

void on_pet_pointer(App& app, const platform::WindowEvent& event) {
  AppState* state = app.state();
  if (state == nullptr) return;
  const platform::PointerSample& at = event.pointer();
  switch (event.kind()) {
    case platform::WindowEventKind::PointerPressed: {
      bool wake = false;
      {
        std::lock_guard lock(state->runtime_mutex);
        PetPageRest& r = state->runtime.page_rest;
        r.press = PetPageRest::Press{at.x, at.y};
        wake = r.stage == PageRestStage::resting;
      }
      if (wake) wake_pet_page(app, "press");
      return;
    }
    case platform::WindowEventKind::PointerMoved: {
      bool back = false;
      {
        std::lock_guard lock(state->runtime_mutex);
        PetPageRest& r = state->runtime.page_rest;
        if (!r.press || std::hypot(at.x - r.press->x, at.y - r.press->y) <= kDragPx) return;
        r.press.reset();
        back = r.stage == PageRestStage::awake;
      }
      // The window follows the pointer at once; the page has nothing to do for a drag.
      (void)app.platform.windows.start_dragging(kPetLabel);
      if (back) hand_pointer_back(app);
      return;
    }
    case platform::WindowEventKind::PointerReleased: {
      std::optional<PetPageRest::Press> press;
      std::optional<SleepLoopArgs> loop;
      bool back = false;
      {
        std::lock_guard lock(state->runtime_mutex);
        PetPageRest& r = state->runtime.page_rest;
        press = std::exchange(r.press, std::nullopt);
        loop = r.loop;
        back = r.stage == PageRestStage::awake;
      }
      if (press) {
        if (at.double_click) {
          send_to_pet_page(app, "tv", nullptr);
        } else {
          send_to_pet_page(app, "hop", hop_point(app, *press, loop));
          dog_clicked(app);
        }
      }
      if (back) hand_pointer_back(app);
      return;
    }
    default:
      return;
  }
}

PageValue take_page_rest(App& app) {
  AppState* state = app.state();
  if (state == nullptr) return nullptr;
  std::optional<SleepLoopArgs> loop;
  bool asleep = false;
  bool pressed = false;
  std::int64_t since = 0;
  {
    std::lock_guard lock(state->runtime_mutex);
    const RuntimeState& rt = state->runtime;
    if (rt.page_rest.stage == PageRestStage::awake) return nullptr;
    loop = rt.page_rest.loop;
    asleep = rt.phase == Phase::Sleep;
    pressed = rt.page_rest.press.has_value();
    since = rt.page_rest.wake_started_ms;
  }
  std::vector<HeldPageEvent> held = pet_page_back(app);
  app.log.append(fmt::format("pet page: back in {} ms, {} held", app.runtime.monotonic_ms() - since, held.size()));
  if (!pressed) {
    hand_pointer_back(app);
  } else {
    // The press goes on; its release still counts as the program's, unless it takes too long.
    app.runtime.after(kPressHandBack, [&app] { (void)app.platform.loop.post([&app] { hand_pointer_back(app); }); });
  }
  const auto sheet_frame =
      loop && loop->shape && asleep ? app.platform.windows.loop_frame(kPetLabel) : Result<int>(fail("no loop"));
  if (!sheet_frame) {
    // The page starts afresh: what was held reaches it after its start, as events do.
    (void)app.platform.loop.post([&app, held = std::move(held)] {
      for (const HeldPageEvent& e : held) (void)app.platform.pages.emit_to(kPetLabel, e.event, e.payload);
    });
    return nullptr;
  }
  PageValue away = PageValue::array();
  for (HeldPageEvent& e : held) {
    PageValue item = PageValue::object();
    item["event"] = e.event;
    item["payload"] = std::move(e.payload);
    away.push_back(std::move(item));
  }
  // Keys ascending, as every reply assembled here.
  PageValue box = PageValue::object();
  box["height"] = loop->height;
  box["width"] = loop->width;
  box["x"] = loop->x;
  box["y"] = loop->y;
  PageValue shown = PageValue::object();
  shown["box"] = std::move(box);
  shown["frame"] = sleep_loop_clip_frame(app, *sheet_frame);
  shown["left"] = loop->left;
  shown["shape"] = loop->shape;
  PageValue rest = PageValue::object();
  rest["away"] = std::move(away);
  rest["loop"] = std::move(shown);
  // The page goes on under the same loop: it may rest again as after a hand-over.
  note_sleep_loop(app, loop);
  return rest;
}

std::optional<Status> reload_away_page(App& app) {
  AppState* state = app.state();
  if (state == nullptr) return std::nullopt;
  PageRestStage stage = PageRestStage::awake;
  {
    std::lock_guard lock(state->runtime_mutex);
    PetPageRest& r = state->runtime.page_rest;
    stage = r.stage;
    if (stage != PageRestStage::awake) r.held.clear();
  }
  if (stage == PageRestStage::awake) return std::nullopt;
  if (stage == PageRestStage::resting) {
    wake_pet_page(app, "reload");
    return Status{};
  }
  return app.platform.windows.wake_page(kPetLabel);  // on its way back: the load starts again
}

void forget_page_rest(App& app) {
  AppState* state = app.state();
  if (state == nullptr) return;
  std::uint64_t stale = 0;
  {
    std::lock_guard lock(state->runtime_mutex);
    PetPageRest& r = state->runtime.page_rest;
    r.stage = PageRestStage::awake;
    r.loop.reset();
    ++r.loop_seq;
    ++r.wake_seq;
    r.held.clear();
    r.press.reset();
    stale = std::exchange(r.rest_timer, 0);
  }
  if (stale != 0) (void)app.runtime.cancel(stale);
}

}  // namespace wimbler
