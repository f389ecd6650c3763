/*
 * Loads and checks a pet's sleep sheet from the embedded assets and drives the window's own loop
 * of it. sleep_loop_sheet maps the pet to its clip prefix, reads the description and the image,
 * and rejects a description with a missing or out-of-range number, a crop box outside the clip, or
 * a frame rate that does not divide 24. shown_pet prefers a deferred pick over the stored pet, so
 * the loop matches what the page shows. Show, take and hide record through note_sleep_loop whether
 * a loop is up, and clear it on failure, freeze and hide; show and take convert between the clip's
 * 24-a-second frames and the sheet's.
 */
#include "pet/sleep_loop.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "app/pet_orders.hpp"
#include "pet/page_rest.hpp"
#include "pet/sleep_box.hpp"
#include "platform/page_boxes.hpp"
#include "state/settings_store.hpp"

namespace wimbler {
namespace {

using json = nlohmann::json;

// The page clip's frame rate; a sheet's fps must divide it, so each sheet frame spans a whole
// number of clip frames.
constexpr int kClipFrameRate = 24;

// Any pet other than "cat" or "bird" gets the "golden" prefix.
std::string clip_prefix(const std::string& pet) {
  if (pet == "cat") return "tabby";
  if (pet == "bird") return "pelican";
  return "golden";
}

// A whole positive number of the description, or nothing.
std::optional<int> positive_int(const json& v) {
  // Only unsigned JSON integers up to 1,000,000 pass, so the value fits an int; negative,
  // fractional and non-number values give nothing.
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 1'000'000) return std::nullopt;
  return static_cast<int>(v.get<std::uint64_t>());
}
// The same test as positive_int, used for the crop box's left and top.
std::optional<int> whole(const json& v) {
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 1'000'000) return static_cast<int>(v.get<std::uint64_t>());
  return std::nullopt;
}

}  // namespace

template <>
Result<SleepLoopBox> decode_arg(const json& args, std::string_view key, std::string_view command) {
  // Non-object args or a missing key fail with the command and the key named.
  if (!args.is_object() || !args.contains(std::string(key))) {
    return fail(invalid_args_text(key, command, fmt::format("command {} missing required key {}", command, key)));
  }
  const auto box = platform::read_page_box(args.at(std::string(key)), true);
  // A value that is not a page box fails with read_page_box's own error text.
  if (!box) return fail(invalid_args_text(key, command, box.error()));
  return SleepLoopBox{box->x, box->y, box->width, box->height};
}

Result<platform::LoopSheet> sleep_loop_sheet(const platform::Assets& assets, const std::string& pet) {
  const std::string name = clip_prefix(pet) + "_sleep";
  const std::string where = "/loops/" + name;
  const auto description = assets.find(where + ".json");
  const auto image = assets.find(where + ".png");
  // Both the .json description and the .png image must exist; the error names only the pet.
  if (!description || !image) return fail(fmt::format("no sleep loop for {}", pet));
  // Parsing without exceptions: malformed JSON gives a discarded value, which then fails the
  // object test below.
  const json d = json::parse(description->bytes, nullptr, false);
  const auto bad = [&](const char* what) { return fail(fmt::format("the sleep loop {}.json: {}", name, what)); };
  if (!d.is_object()) return bad("not a JSON object");
  // All five keys are required; the error does not say which one is absent.
  for (const char* k : {"clip", "box", "frames", "fps", "columns"}) {
    if (!d.contains(k)) return bad("missing fields");
  }
  const json& clip = d.at("clip");
  const json& box = d.at("box");
  // "clip" is [width, height] and "box" is [left, top, width, height].
  if (!clip.is_array() || clip.size() != 2 || !box.is_array() || box.size() != 4) return bad("clip or box malformed");
  platform::LoopSheet sheet;
  sheet.name = name;
  sheet.image = *image;
  const auto cw = positive_int(clip[0]), ch = positive_int(clip[1]);
  const auto bx = whole(box[0]), by = whole(box[1]), bw = positive_int(box[2]), bh = positive_int(box[3]);
  const auto frames = positive_int(d.at("frames")), fps = positive_int(d.at("fps")),
             columns = positive_int(d.at("columns"));
  if (!cw || !ch || !bx || !by || !bw || !bh || !frames || !fps || !columns) return bad("a value is not a whole number");
  // Example: in a clip 200 wide, a box at left 150 and width 60 fails, since 210 > 200.
  if (*bx + *bw > *cw || *by + *bh > *ch) return bad("the box leaves the clip");
  // Example: fps 12 and 24 pass, while 10 and 16 fail because 24 is not a multiple of them.
  if (*fps > kClipFrameRate || kClipFrameRate % *fps != 0) return bad("the frame rate does not divide the clip's");
  sheet.clip_width = *cw;
  sheet.clip_height = *ch;
  sheet.crop = {*bx, *by, *bw, *bh};
  sheet.frames = *frames;
  sheet.columns = *columns;
  sheet.fps = *fps;
  return sheet;
}

std::string shown_pet(App& app) {
  AppState& state = *app.state();
  {
    std::lock_guard lock(state.runtime_mutex);
    // A deferred pick wins, since the page still shows that pet.
    if (state.runtime.deferred_pick) return *state.runtime.deferred_pick;
  }
  return settings_snapshot(state).pet;
}

void prepare_sleep_loop(App& app) {
  auto sheet = sleep_loop_sheet(app.platform.assets, shown_pet(app));
  // Errors of loading and of preparing are ignored here; a later show reports them.
  if (sheet) (void)app.platform.windows.prepare_loop(kPetLabel, *sheet);
}

CommandResult sleep_loop_show(App& app, std::uint32_t frame, bool left, const SleepLoopBox& box, bool shape,
                              bool beneath) {
  const std::string pet = shown_pet(app);
  auto sheet = sleep_loop_sheet(app.platform.assets, pet);
  if (!sheet) return fail(sheet.error());
  // With fps 12 the step is 2: each sheet frame covers two clip frames.
  const int step = kClipFrameRate / static_cast<int>(sheet->fps);
  platform::LoopPlacement placement;
  placement.clip_box = {box.x, box.y, box.width, box.height};
  placement.mirrored = left;
  placement.shape = shape;
  placement.input_box = sleep_box_in(sleep_box_of(pet), placement.clip_box, left);
  placement.beneath = beneath;
  // Example: clip frame 37, step 2 and 10 sheet frames start on sheet frame (37 / 2) % 10 = 18 %
  // 10 = 8.
  placement.first_frame = static_cast<int>((frame / static_cast<std::uint32_t>(step)) % static_cast<std::uint32_t>(sheet->frames));
  if (auto shown = app.platform.windows.show_loop(kPetLabel, *sheet, placement); !shown) {
    // A failed show records that no loop is up, so nothing stale stays noted.
    note_sleep_loop(app, std::nullopt);
    return fail(fmt::format("sleep loop: {}", shown.error()));
  }
  // Only a loop that is shown is noted, with its clip box, direction and shape.
  note_sleep_loop(app, SleepLoopArgs{box.x, box.y, box.width, box.height, left, shape});
  return json(nullptr);
}

std::uint32_t sleep_loop_clip_frame(App& app, int sheet_frame) {
  // The sheets hold every second clip frame; the description says how many clip frames one spans.
  const auto sheet = sleep_loop_sheet(app.platform.assets, shown_pet(app));
  // Without a sheet a step of 2 is assumed, and a negative sheet frame counts as 0. Example: sheet
  // frame 8 at step 2 is clip frame 16.
  const int step = sheet ? kClipFrameRate / static_cast<int>(sheet->fps) : 2;
  return static_cast<std::uint32_t>(std::max(0, sheet_frame)) * static_cast<std::uint32_t>(step);
}

CommandResult sleep_loop_take(App& app) {
  auto frame = app.platform.windows.freeze_loop(kPetLabel);
  // The loop is noted gone before the result is checked, so a failed freeze clears it too.
  note_sleep_loop(app, std::nullopt);
  if (!frame) return fail(fmt::format("sleep loop: {}", frame.error()));
  return json{{"frame", sleep_loop_clip_frame(app, *frame)}};
}

void sleep_loop_hide(App& app) {
  note_sleep_loop(app, std::nullopt);
  // The loop is hidden only when the pet window exists, and the outcome is ignored.
  if (app.platform.windows.exists(kPetLabel)) (void)app.platform.windows.hide_loop(kPetLabel);
}

}  // namespace wimbler
