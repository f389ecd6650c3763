// The pet window's size and place on the work area, for each pet and size.

#include <gtest/gtest.h>

#include "base/json_write.hpp"
#include "pet/pet_geometry.hpp"

namespace wimbler {
namespace {

// Checks compute_pet_geometry and pet_placement against worked numbers, and the key order of the
// geometry record. Each Case row gives a stored size factor, a pet name and a work area. It also
// gives the expected width, dog height and sky, the window height, and the factor actually used.
// In every row the window height is the dog height plus the fixed 210 headroom plus the sky, for
// example 520 + 210 + 115 = 845. pet_placement puts that window on the work area's left edge with
// its bottom on the work area's bottom.
struct Case {
  const char* name;
  double factor;
  const char* pet;
  WorkArea area;
  double width, dog_height, sky, window_height, used_factor;
};

// The default area of most rows; its 1040 height gives the half-size dog window its y of 1040 -
// 845 = 195.
const WorkArea kFullHd{0, 0, 1920, 1040, 1};

TEST(PetGeometry, WorkedExamples) {
  const Case cases[] = {
      {"dog at half size", 0.5, "dog", kFullHd, 931, 520, 115, 845, 0.5},
      {"cat has a lower sky", 0.5, "cat", kFullHd, 931, 520, 110, 840, 0.5},
      {"bird lower still", 0.5, "bird", kFullHd, 931, 520, 107, 837, 0.5},
      {"unknown pet as the dog", 0.5, "fox", kFullHd, 931, 520, 115, 845, 0.5},
      {"giant does not fit and shrinks", 0.85, "dog", kFullHd, 872, 487, 95, 792, 0.85},
      {"full size shrinks further", 1.0, "dog", kFullHd, 698, 390, 34, 634, 1.0},
      {"stored 2.0 is clamped to 1.0", 2.0, "dog", kFullHd, 698, 390, 34, 634, 1.0},
      {"0.1 is used as 0.25", 0.1, "dog", kFullHd, 465, 260, 0, 470, 0.25},
      {"small laptop screen", 0.35, "dog", {0, 0, 1366, 728, 1}, 456, 254, 0, 464, 0.35},
      {"narrow screen: the width share limits", 0.5, "dog", {0, 0, 800, 1040, 1}, 776, 433, 61, 704, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PetGeometry g = compute_pet_geometry(c.factor, c.pet, c.area);
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.dog_height, c.dog_height);
    // The headroom is 210 in every row, whatever the factor, pet or area.
    EXPECT_EQ(g.headroom, 210);
    EXPECT_EQ(g.sky, c.sky);
    EXPECT_EQ(g.window_height(), c.window_height);
    // The used factor is kept between 0.25 and 1.0: a stored 2.0 becomes 1.0 and 0.1 becomes 0.25.
    EXPECT_EQ(g.factor, c.used_factor);
  }
}

TEST(PetGeometry, StandsOnTheBottomLeftOfTheWorkArea) {
  const PetPlacement at_origin = pet_placement(compute_pet_geometry(0.5, "dog", kFullHd), kFullHd);
  EXPECT_EQ(at_origin.size.width, 931);
  EXPECT_EQ(at_origin.size.height, 845);
  EXPECT_EQ(at_origin.position.x, 0);
  // Bottom-aligned: 1040 - 845 = 195.
  EXPECT_EQ(at_origin.position.y, 195);

  const WorkArea shifted{1920, 40, 1600, 860, 1};  // a second monitor with a panel on top
  const PetGeometry g = compute_pet_geometry(0.5, "dog", shifted);
  const PetPlacement p = pet_placement(g, shifted);
  EXPECT_EQ(p.position.x, 1920);
  // The window's bottom meets the work area's bottom at 40 + 860 = 900, whatever the computed
  // height.
  EXPECT_EQ(p.position.y + p.size.height, 900);
}

TEST(PetGeometry, RecordKeepsItsDeclaredKeyOrder) {
  const PetGeometry g = compute_pet_geometry(0.5, "dog", kFullHd);
  // to_json writes doubles, so whole numbers appear with ".0".
  EXPECT_EQ(json_compact(g.to_json()), R"({"width":931.0,"dog_height":520.0,"headroom":210.0,"sky":115.0,"factor":0.5})");
}

}  // namespace
}  // namespace wimbler
