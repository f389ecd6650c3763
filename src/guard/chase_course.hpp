#pragma once
// Where the pet window runs in a chase: the pet's chase profile, the target kept inside the work
// area, the side it runs to, the point beside the tab, the height of the pounce and the run's time.
// Logical pixels throughout (the work area comes in physical pixels with its scale factor).

#include <optional>
#include <string_view>

#include "platform/windows.hpp"
#include "state/runtime_records.hpp"

namespace wimbler {

struct ChaseProfile {
  double mirror_axis = 0;    // u of the standing body's centre line
  double run_speed = 0;      // window widths per second
  double reach_u = 0;        // u of the front paw in the pounce's hit frame, from the left
  double reach_v = 0;        // v of the front paw in the hit frame, from the top of the pounce clip
  double pounce_height = 0;  // height of the pounce clip over the clips' base height
  bool operator==(const ChaseProfile&) const = default;
};

// "bird" and "cat" have their own; anything else runs as the dog.
ChaseProfile chase_profile(std::string_view pet);

inline constexpr double kChaseMargin = 24.0;
inline constexpr double kShortestRun = 0.6;

struct ChaseInputs {
  Point start;           // the window's top-left corner
  double width = 0;      // the window's width
  double dog_height = 0;  // the clip area's height
  double height = 0;     // the window's height
  Point target;          // the located tab
  // The work area of the window's monitor (physical pixels) and the scale dividing it; none: the
  // target is not clamped.
  std::optional<platform::PhysicalRect> work_area;
  double scale = 1.0;
};

struct ChaseCourse {
  Point target;  // after clamping
  bool left = false;
  double dest_x = 0;
  double dest_y = 0;
  double run_secs = kShortestRun;
};

ChaseCourse plan_chase_course(const ChaseProfile& profile, const ChaseInputs& in);

}  // namespace wimbler
