#pragma once
// The sleeping pet drawn by the window itself: while the pet sleeps the page pauses its own sleep clip
// and the window loops the clip's frames from a sheet (loops/{clip prefix}_sleep.png and its .json),
// at 12 frames a second, where the page's clip was. The commands sleep_loop_show, sleep_loop_take and
// sleep_loop_hide; a pet change or a page reload hides the loop.

#include <string>

#include "app/command_table.hpp"
#include "platform/windows.hpp"

namespace wimbler {

// The sleep clip's box in the page, as getBoundingClientRect gives it (CSS pixels, unmirrored).
struct SleepLoopBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

template <>
Result<SleepLoopBox> decode_arg(const nlohmann::json& args, std::string_view key, std::string_view command);
template <>
constexpr std::string_view arg_type_name<SleepLoopBox>() { return "SleepLoopBox"; }

// The sleep loop's sheet of a pet ("dog", "cat", "bird") from the embedded assets, its description
// checked; the error text names what is wrong.
Result<platform::LoopSheet> sleep_loop_sheet(const platform::Assets& assets, const std::string& pet);

// The pet the page shows: the one stored, or the one a deferred pick keeps on screen.
std::string shown_pet(App& app);

// Has the window unpack the shown pet's sleep loop in the background, once its page is there, so that
// the first sleep does not wait for it. Failures are left to the show, which reports them.
void prepare_sleep_loop(App& app);

// `frame` is the sleep clip's frame (24 a second) to start on. `beneath`: the page paints something
// over the pet (a card), and the loop is drawn beneath the page; otherwise over it.
CommandResult sleep_loop_show(App& app, std::uint32_t frame, bool left, const SleepLoopBox& box, bool shape,
                              bool beneath = false);
// A sheet frame of the shown pet's loop in the clip's numbering (24 a second).
std::uint32_t sleep_loop_clip_frame(App& app, int sheet_frame);
// Freezes the loop; answers {frame} in the clip's numbering.
CommandResult sleep_loop_take(App& app);
void sleep_loop_hide(App& app);

}  // namespace wimbler
