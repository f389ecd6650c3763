// The one reader of the boxes pages hand over: the window's input boxes (setInputBoxes) and, through
// it, the sleep clip's box. What a page may send wrongly is turned down whole, with the reason.

#include <gtest/gtest.h>

#include <limits>

#include "platform/page_boxes.hpp"

namespace wimbler::platform {
namespace {

using json = nlohmann::json;

// Builds one box with exactly the four fields the reader expects, so each case below can start
// from a valid box and change a single field. NaN and infinity go in as doubles, so the reader
// sees them as numbers and not as text.
json box(double x, double y, double width, double height) {
  return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// Makes a list of n valid boxes placed at x 0, 10, 20 and so on, each 40 by 30 at y 5. Only the
// count can then decide the outcome: boxes(16) must be taken and boxes(17) turned down.
json boxes(std::size_t n) {
  json list = json::array();
  for (std::size_t i = 0; i < n; ++i) list.push_back(box(10.0 * static_cast<double>(i), 5, 40, 30));
  return list;
}

// Each case is one wrongly formed input. Only a part of the reason is checked, so the wording
// around it may change. Boxes in a reason count from 1: the NaN case puts the bad y in the second
// box and expects "box 2".
TEST(PageBoxes, InputBoxesTurnDownWhatIsNoList) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    json value;
    std::string error;  // a part of the reason
  };
  // Each of these three lists starts as one valid box with one change: x given as the text "0", an
  // added radius field, or height removed.
  json text_x = json::array({box(0, 0, 10, 10)});
  text_x[0]["x"] = "0";
  json extra = json::array({box(0, 0, 10, 10)});
  extra[0]["radius"] = 4;
  json missing = json::array({box(0, 0, 10, 10)});
  missing[0].erase("height");
  // The range cases bound the limits from outside: a width of 1e9 and an x of -40000 fail, while
  // the next test takes 32768 and -32768.
  const std::vector<Case> cases = {
      {"an object", box(0, 0, 10, 10), "setInputBoxes needs a list of at most 16 boxes {x, y, width, height}"},
      {"null", nullptr, "needs a list of at most 16"},
      {"a number", 3, "needs a list of at most 16"},
      {"17 boxes", boxes(17), "needs a list of at most 16"},
      {"a box as a list", json::array({json::array({0, 0, 10, 10})}), "box 1: expected a box {x, y, width, height}"},
      {"x as text", text_x, "box 1: `x` must be a finite number"},
      {"a field more", extra, "box 1: unknown field `radius`, expected x, y, width, height"},
      {"a field less", missing, "box 1: missing field `height`"},
      {"NaN", json::array({box(0, 0, 10, 10), box(0, nan, 10, 10)}), "box 2: `y` must be a finite number"},
      {"infinite", json::array({box(0, 0, inf, 10)}), "box 1: `width` must be a finite number"},
      {"negative width", json::array({box(0, 0, -1, 10)}), "box 1: the box's width and height must not be negative"},
      {"negative height", json::array({box(0, 0, 10, -0.5)}), "must not be negative"},
      {"huge width", json::array({box(0, 0, 1e9, 10)}), "box 1: `width` is out of range"},
      {"far away", json::array({box(-40000, 0, 10, 10)}), "box 1: `x` is out of range"},
  };
  // The ASSERT stops at the first case that is wrongly taken, so the reason is read only from
  // reads that failed.
  for (const Case& c : cases) {
    const auto read = read_input_boxes(c.value);
    ASSERT_FALSE(read.ok()) << c.what;
    EXPECT_NE(read.error().find(c.error), std::string::npos) << c.what << ": " << read.error();
  }
}

TEST(PageBoxes, InputBoxesTakeEveryBoxWithinBounds) {
  // An empty list is taken and gives no boxes; 16 is the largest count taken.
  const auto none = read_input_boxes(json::array());
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  const auto most = read_input_boxes(boxes(16));
  ASSERT_TRUE(most.ok()) << most.error();
  EXPECT_EQ(most->size(), 16u);

  // Edges of the window's reach, an empty box and negative places (a card partly off the window).
  const auto read = read_input_boxes(json::array({box(-12.5, -3, 0, 0), box(32768, -32768, 32768, 1.25)}));
  // The values are kept as given: fractions, negative places and a zero-sized box come back
  // unchanged.
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].x, -12.5);
  EXPECT_EQ((*read)[0].width, 0);
  EXPECT_EQ((*read)[1].x, 32768);
  EXPECT_EQ((*read)[1].y, -32768);
  EXPECT_EQ((*read)[1].height, 1.25);
}

// The second argument of read_page_box switches on the area check. With true, a zero or negative
// width or height fails with one fixed reason; with false, a zero-width box is taken.
TEST(PageBoxes, ABoxThatMustHaveAnArea) {
  EXPECT_TRUE(read_page_box(box(0, 0, 1, 1), true).ok());
  for (const json& flat : {box(0, 0, 0, 10), box(0, 0, 10, 0), box(0, 0, -10, 10)}) {
    const auto read = read_page_box(flat, true);
    ASSERT_FALSE(read.ok()) << flat;
    EXPECT_EQ(read.error(), "the box needs a positive width and height");
  }
  EXPECT_TRUE(read_page_box(box(0, 0, 0, 10), false).ok());
}

}  // namespace
}  // namespace wimbler::platform
