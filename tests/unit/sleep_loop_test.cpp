// The native sleep loop's page commands on the fake platform: strict arguments, the sheet of the pet
// on screen, show / take / hide, and a pet change or page reload taking the loop away.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pet/pet_choice.hpp"
#include "pet/pet_commands.hpp"
#include "pet/pet_window.hpp"
#include "support/commands.hpp"
#include "support/pet_fixture.hpp"

namespace wimbler {
namespace {

using json = nlohmann::json;

// Registers the pet commands and supplies sleep sheets for the three pets: from the tests, dog
// maps to golden, cat to tabby and bird to pelican. All three share one description.
// show_pet_window creates the "dog" window, which holds the fake loop.
class SleepLoop : public test::PetFixture {
 protected:
  SleepLoop() {
    table.add("pet", pet_commands());
    for (const char* prefix : {"golden", "tabby", "pelican"}) {
      const std::string base = std::string("/loops/") + prefix + "_sleep";
      fake.assets.files[base + ".png"] = std::string("sheet of ") + prefix;
      fake.assets.files[base + ".json"] =
          R"({"clip": [1290, 720], "box": [286, 469, 697, 229], "frames": 38, "fps": 12, "columns": 8})";
    }
    show_pet_window(app);
  }
  CommandResult call(const std::string& name, json args = json::object()) {
    return test::invoke_now(table, &app, name, std::move(args));
  }
  // As the bridge parses the page's JSON: whole numbers that are not negative are unsigned.
  static json show_args() {
    // A valid set of arguments: clip frame 37, facing left, a 931 × 520 box at (0, 325), input
    // shape on, drawn above the page.
    return {{"frame", 37u}, {"left", true}, {"box", {{"x", 0u}, {"y", 325u}, {"width", 931u}, {"height", 520u}}},
            {"shape", true}, {"beneath", false}};
  }
  // Empty while no loop is shown on the pet window.
  std::optional<fake::FakeLoop>& loop() { return fake.windows.windows.at("dog").loop; }
  CommandTable table;
};

TEST_F(SleepLoop, ShowRejectsWhatItDoesNotKnow) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    json args;
    std::string error;
  };
  auto with = [](const char* key, json value) {
    json a = show_args();
    a[key] = std::move(value);
    return a;
  };
  auto box_with = [](const char* key, json value) {
    json a = show_args();
    a["box"][key] = std::move(value);
    return a;
  };
  json no_frame = show_args();
  no_frame.erase("frame");
  json no_height = show_args();
  no_height["box"].erase("height");
  // Some rows check only the end of the message, because the "invalid args `key` for command"
  // prefix is already covered by the rows before them.
  const std::vector<Case> cases = {
      {"no frame", no_frame, "invalid args `frame` for command `sleep_loop_show`: command sleep_loop_show missing required key frame"},
      {"negative frame", with("frame", -2), "invalid args `frame` for command `sleep_loop_show`: invalid type: integer `-2`, expected u32"},
      {"fractional frame", with("frame", 2.5), "invalid type: floating point `2.5`, expected u32"},
      {"frame as text", with("frame", "3"), "invalid type: string, expected u32"},
      {"left as text", with("left", "yes"), "invalid args `left` for command `sleep_loop_show`: invalid type: string, expected a boolean"},
      {"shape null", with("shape", nullptr), "invalid args `shape` for command `sleep_loop_show`: invalid type: null, expected a boolean"},
      {"box as a list", with("box", json::array({0, 0, 931, 520})), "invalid args `box` for command `sleep_loop_show`: expected a box {x, y, width, height}"},
      {"box without height", no_height, "invalid args `box` for command `sleep_loop_show`: missing field `height`"},
      {"box with more", box_with("top", 325), "unknown field `top`, expected x, y, width, height"},
      {"box x as text", box_with("x", "0"), "`x` must be a finite number"},
      {"box y not a number", box_with("y", nan), "`y` must be a finite number"},
      {"box width infinite", box_with("width", inf), "`width` must be a finite number"},
      {"box far away", box_with("x", 1e9), "`x` is out of range"},
      {"box without area", box_with("height", 0), "the box needs a positive width and height"},
      {"box turned inside out", box_with("width", -931), "the box needs a positive width and height"},
      {"no beneath", [] { json a = show_args(); a.erase("beneath"); return a; }(), "missing required key beneath"},
      {"beneath as a list", with("beneath", json::array()), "invalid args `beneath` for command `sleep_loop_show`: invalid type: sequence, expected a boolean"},
  };
  for (const Case& c : cases) {
    const auto outcome = call("sleep_loop_show", c.args);
    ASSERT_FALSE(outcome.ok()) << c.what;
    EXPECT_NE(outcome.error().find(c.error), std::string::npos) << c.what << ": " << outcome.error();
  }
  // Arguments are fully checked before the window is asked to show anything.
  EXPECT_EQ(calls("show_loop dog"), 0u) << "nothing reaches the window before the arguments are right";
}

TEST_F(SleepLoop, ShowTakeHide) {
  // The sheet fields are copied from the description as given.
  ASSERT_EQ(*call("sleep_loop_show", show_args()), nullptr);
  ASSERT_TRUE(loop());
  const platform::LoopSheet& sheet = loop()->sheet;
  EXPECT_EQ(sheet.name, "golden_sleep");
  EXPECT_EQ(sheet.image.bytes, "sheet of golden");
  EXPECT_EQ(sheet.clip_width, 1290);
  EXPECT_EQ(sheet.clip_height, 720);
  EXPECT_EQ(sheet.crop.x, 286);
  EXPECT_EQ(sheet.crop.height, 229);
  EXPECT_EQ(sheet.frames, 38);
  EXPECT_EQ(sheet.columns, 8);
  EXPECT_EQ(sheet.fps, 12);
  const platform::LoopPlacement& p = loop()->placement;
  // Each sheet frame stands for two clip frames, so clip frame 37 starts at sheet frame 37 / 2 =
  // 18.
  EXPECT_EQ(p.first_frame, 18) << "clip frame 37 is shown by sheet frame 18";
  EXPECT_TRUE(p.mirrored);
  EXPECT_TRUE(p.shape);
  EXPECT_EQ(p.clip_box.y, 325);
  EXPECT_EQ(p.clip_box.width, 931);

  EXPECT_FALSE(p.beneath);

  // A card over the pet: the window draws the loop beneath the page.
  json covered = show_args();
  covered["beneath"] = true;
  ASSERT_TRUE(call("sleep_loop_show", covered).ok());
  EXPECT_TRUE(loop()->placement.beneath);

  // Past the sheet's end the start wraps round.
  json late = show_args();
  // Clip frame 80 gives sheet frame 40, which wraps modulo 38 to 2.
  late["frame"] = 80u;
  ASSERT_TRUE(call("sleep_loop_show", late).ok());
  EXPECT_EQ(loop()->placement.first_frame, 2);

  // From sheet frame 2, moving on 21 gives sheet frame 23, reported as clip frame 23 × 2 = 46.
  fake.windows.loop_advance = 21;  // the loop has moved on by 21 sheet frames
  const auto taken = call("sleep_loop_take");
  ASSERT_TRUE(taken.ok()) << taken.error();
  EXPECT_EQ(*taken, (json{{"frame", 46}})) << "answered in the clip's numbering: always even";
  // take freezes the loop at that frame without removing it.
  EXPECT_TRUE(loop()->frozen) << "frozen, still drawn until hidden";
  EXPECT_EQ(*call("sleep_loop_take"), (json{{"frame", 46}})) << "a frozen loop stays where it stopped";

  EXPECT_EQ(*call("sleep_loop_hide"), nullptr);
  // hide removes the loop; after that, take has nothing to report and returns an error.
  EXPECT_FALSE(loop());
  EXPECT_EQ(*call("sleep_loop_hide"), nullptr) << "hiding twice is no error";
  const auto nothing = call("sleep_loop_take");
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error(), "sleep loop: no loop is shown");
}

TEST_F(SleepLoop, TheSheetIsThatOfThePetOnScreen) {
  // The sheet follows the stored pet (bird uses pelican).
  settings().pet = "bird";
  ASSERT_TRUE(call("sleep_loop_show", show_args()).ok());
  EXPECT_EQ(loop()->sheet.name, "pelican_sleep");
  // A pick made during a stare waits for the pet to sleep: the page still shows the cat.
  rt().deferred_pick = "cat";
  ASSERT_TRUE(call("sleep_loop_show", show_args()).ok());
  EXPECT_EQ(loop()->sheet.name, "tabby_sleep");
  // The page's arrival has the window unpack the sheet it will show first.
  ASSERT_TRUE(call("dog_ready").ok());
  EXPECT_EQ(fake.windows.windows.at("dog").prepared_loop, "tabby_sleep");
}

// The window takes the pointer in the sleeping pet's box too: that of the pet on screen, scaled with
// the clip's box and mirrored about its centre line when the pet faces left.
TEST_F(SleepLoop, TheInputShapeHoldsThePetsSleepBox) {
  // Worked example, dog facing right with a 931 × 520 box at (0, 325): x = 0.22 × 931 = 204.82, y
  // = 325 + 0.49 × 520 = 579.8, width = 0.6 × 931 = 558.6, height = 0.45 × 520 = 234. Facing left
  // mirrors x inside the box: 931 − 204.82 − 558.6 = 167.58.
  struct Case {
    const char* pet;
    bool left;
    json box;
    platform::LogicalRect want;
  };
  const std::vector<Case> cases = {
      {"dog", false, {{"x", 0u}, {"y", 325u}, {"width", 931u}, {"height", 520u}}, {204.82, 579.8, 558.6, 234}},
      {"dog", true, {{"x", 0u}, {"y", 325u}, {"width", 931u}, {"height", 520u}}, {167.58, 579.8, 558.6, 234}},
      {"dog", true, {{"x", -52.5}, {"y", 650u}, {"width", 1862u}, {"height", 1040u}}, {282.66, 1159.6, 1117.2, 468}},
      {"cat", false, {{"x", 0u}, {"y", 0u}, {"width", 1862u}, {"height", 1040u}}, {111.72, 499.2, 1564.08, 499.2}},
      {"cat", true, {{"x", 10u}, {"y", 0u}, {"width", 1000u}, {"height", 500u}}, {110, 240, 840, 240}},
      {"bird", false, {{"x", 0u}, {"y", 325u}, {"width", 931u}, {"height", 520u}}, {279.3, 605.8, 409.64, 239.2}},
      {"bird", true, {{"x", -100}, {"y", 325u}, {"width", 931u}, {"height", 520u}}, {142.06, 605.8, 409.64, 239.2}},
  };
  for (const Case& c : cases) {
    settings().pet = c.pet;
    json args = show_args();
    args["left"] = c.left;
    args["box"] = c.box;
    ASSERT_TRUE(call("sleep_loop_show", args).ok());
    const platform::LogicalRect& got = loop()->placement.input_box;
    const std::string what = std::string(c.pet) + (c.left ? " facing left " : " facing right ") + c.box.dump();
    EXPECT_NEAR(got.x, c.want.x, 1e-6) << what;
    EXPECT_NEAR(got.y, c.want.y, 1e-6) << what;
    EXPECT_NEAR(got.width, c.want.width, 1e-6) << what;
    EXPECT_NEAR(got.height, c.want.height, 1e-6) << what;
  }
  // A pick kept back during a stare: the box is that of the pet the page still shows.
  settings().pet = "bird";
  rt().deferred_pick = "cat";
  ASSERT_TRUE(call("sleep_loop_show", show_args()).ok());
  // With bird stored and cat deferred, the cat's width share of 0.84 is used.
  EXPECT_NEAR(loop()->placement.input_box.width, 0.84 * 931, 1e-6);
}

TEST_F(SleepLoop, ShowFailsClearlyWithoutAUsableSheet) {
  // Without the image, the error names the pet, not the file.
  fake.assets.files.erase("/loops/golden_sleep.png");
  auto missing = call("sleep_loop_show", show_args());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "no sleep loop for dog");

  fake.assets.files["/loops/golden_sleep.png"] = "sheet";
  // The crop runs past the clip (800 + 697 > 1290), the frame count is negative, the fps is
  // refused, the box has three values, and the last is not JSON; each error starts with the
  // description's file name.
  for (const char* description :
       {R"({"clip": [1290, 720], "box": [800, 469, 697, 229], "frames": 38, "fps": 12, "columns": 8})",
        R"({"clip": [1290, 720], "box": [286, 469, 697, 229], "frames": -38, "fps": 12, "columns": 8})",
        R"({"clip": [1290, 720], "box": [286, 469, 697, 229], "frames": 38, "fps": 7, "columns": 8})",
        R"({"clip": [1290, 720], "box": [286, 469, 697], "frames": 38, "fps": 12, "columns": 8})", "not json"}) {
    fake.assets.files["/loops/golden_sleep.json"] = description;
    const auto bad = call("sleep_loop_show", show_args());
    ASSERT_FALSE(bad.ok()) << description;
    EXPECT_EQ(bad.error().rfind("the sleep loop golden_sleep.json: ", 0), 0u) << bad.error();
  }
  // No bad sheet ever reaches the window.
  EXPECT_EQ(calls("show_loop dog"), 0u);

  fake.assets.files["/loops/golden_sleep.json"] =
      R"({"clip": [1290, 720], "box": [286, 469, 697, 229], "frames": 38, "fps": 12, "columns": 8})";
  // A failure from the window itself is passed on with a "sleep loop: " prefix.
  fake.windows.fail_loop = "the loop sheet cannot be read: truncated";
  const auto refused = call("sleep_loop_show", show_args());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "sleep loop: the loop sheet cannot be read: truncated");
}

TEST_F(SleepLoop, APetChangeOrReloadTakesTheLoopAway) {
  ASSERT_TRUE(call("sleep_loop_show", show_args()).ok());
  // Changing the pet removes the loop, since the new page starts without the old pet's sheet.
  set_pet(app, "cat");
  EXPECT_FALSE(loop()) << "the new pet's page starts without the old pet's loop";

  ASSERT_TRUE(call("sleep_loop_show", show_args()).ok());
  EXPECT_EQ(loop()->sheet.name, "tabby_sleep");
  // A reload removes the loop too and reloads the page by script.
  ASSERT_TRUE(reload_pet_page(app).ok());
  EXPECT_FALSE(loop());
  const auto& scripts = fake.windows.windows.at("dog").scripts;
  EXPECT_EQ(scripts.back(), "location.reload()");
}

}  // namespace
}  // namespace wimbler
