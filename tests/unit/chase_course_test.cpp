// The course of a chase: the profiles, the clamping into the work area, the side of the run, the
// points beside and above the tab and the run's time.

#include <gtest/gtest.h>

#include "guard/chase_course.hpp"

namespace wimbler {
namespace {

// The dog's window of the worked example: 900 wide, 502 + 210 + 104 high, on 1920 x 1040 at scale 1.
ChaseInputs dog_at(Point start, Point tab) {
  ChaseInputs in;
  in.start = start;
  in.width = 900;
  in.dog_height = 502;
  in.height = 816;
  in.target = tab;
  in.work_area = platform::PhysicalRect{0, 0, 1920, 1040};
  return in;
}

TEST(ChaseCourse, WorkedExampleForTheDog) {
  const ChaseCourse right = plan_chase_course(chase_profile("dog"), dog_at({0, 224}, {1500, 60}));
  EXPECT_FALSE(right.left);
  EXPECT_NEAR(right.dest_x, 957.3, 1e-9);
  EXPECT_NEAR(right.run_secs, 1.3814, 5e-5);
  EXPECT_NEAR(right.dest_y, -51.736, 5e-4);

  const ChaseCourse mirrored = plan_chase_course(chase_profile("dog"), dog_at({1000, 224}, {200, 60}));
  EXPECT_TRUE(mirrored.left);
  EXPECT_NEAR(mirrored.dest_x, 200 - 0.342736 * 900, 1e-3);
  EXPECT_NEAR(mirrored.dest_x, -108.463, 1e-3);
  EXPECT_NEAR(mirrored.run_secs, 1.5995, 5e-5);
}

TEST(ChaseCourse, TheTargetIsKeptInsideTheWorkArea) {
  const struct {
    Point tab;
    Point kept;
  } cases[] = {{{5, 1100}, {24, 1016}}, {{-300, -40}, {24, 24}}, {{1919, 500}, {1896, 500}}, {{700, 300}, {700, 300}}};
  for (const auto& c : cases) {
    const ChaseCourse course = plan_chase_course(chase_profile("dog"), dog_at({0, 224}, c.tab));
    EXPECT_EQ(course.target, c.kept) << c.tab.x << "," << c.tab.y;
  }
  // In physical pixels at scale 2, beside a monitor on the left.
  ChaseInputs hidpi = dog_at({0, 224}, {-5000, 5000});
  hidpi.work_area = platform::PhysicalRect{-3840, 0, 3840, 2080};
  hidpi.scale = 2;
  EXPECT_EQ(plan_chase_course(chase_profile("dog"), hidpi).target, (Point{-1896, 1016}));
  // No monitor: left as it was.
  ChaseInputs unknown = dog_at({0, 224}, {5, 1100});
  unknown.work_area.reset();
  EXPECT_EQ(plan_chase_course(chase_profile("dog"), unknown).target, (Point{5, 1100}));
}

TEST(ChaseCourse, SideAndLengthOfTheRun) {
  const ChaseProfile dog = chase_profile("dog");
  // The tab straight below the paw does not count as to the left.
  const double paw = 100 + dog.reach_u * 900;
  EXPECT_FALSE(plan_chase_course(dog, dog_at({100, 224}, {paw, 300})).left);
  EXPECT_TRUE(plan_chase_course(dog, dog_at({100, 224}, {paw - 0.01, 300})).left);
  // A few pixels still take the shortest run; two window widths take 2 / 0.77 s.
  EXPECT_DOUBLE_EQ(plan_chase_course(dog, dog_at({100, 224}, {paw + 3, 300})).run_secs, 0.6);
  ChaseInputs far = dog_at({0, 224}, {dog.reach_u * 900 + 1800, 300});
  far.work_area.reset();
  EXPECT_NEAR(plan_chase_course(dog, far).run_secs, 2.597, 5e-4);
}

TEST(ChaseCourse, EachPetHasItsProfile) {
  EXPECT_EQ(chase_profile("dog"), (ChaseProfile{610.0 / 1290, 0.77, 0.603, 0.038, 1050.0 / 720}));
  EXPECT_EQ(chase_profile("cat"), (ChaseProfile{582.0 / 1290, 0.75, 0.626, 0.034, 1162.0 / 720}));
  EXPECT_EQ(chase_profile("bird"), (ChaseProfile{676.0 / 1290, 0.78, 0.681, 0.035, 1158.0 / 720}));
  EXPECT_EQ(chase_profile("pelican"), chase_profile("dog"));
  EXPECT_EQ(chase_profile(""), chase_profile("dog"));
  // The cat's pounce reaches higher: its window rises further for the same tab.
  const ChaseCourse cat = plan_chase_course(chase_profile("cat"), dog_at({0, 224}, {1500, 60}));
  EXPECT_NEAR(cat.dest_x, 1500 - 0.626 * 900, 1e-9);
  EXPECT_NEAR(cat.dest_y, 60 - 816 + (1 - 0.034) * 1162.0 / 720 * 502, 1e-9);
}

}  // namespace
}  // namespace wimbler
