#include "guard/chase_course.hpp"

#include <algorithm>
#include <cmath>

namespace wimbler {
namespace {

constexpr double kBase = 1290.0;
constexpr double kBaseHeight = 720.0;

double clamp_between(double v, double a, double b) { return std::clamp(v, std::min(a, b), std::max(a, b)); }

}  // namespace

ChaseProfile chase_profile(std::string_view pet) {
  if (pet == "cat") return {582 / kBase, 0.75, 0.626, 0.034, 1162 / kBaseHeight};
  if (pet == "bird") return {676 / kBase, 0.78, 0.681, 0.035, 1158 / kBaseHeight};
  return {610 / kBase, 0.77, 0.603, 0.038, 1050 / kBaseHeight};
}

ChaseCourse plan_chase_course(const ChaseProfile& p, const ChaseInputs& in) {
  ChaseCourse c;
  c.target = in.target;
  if (in.work_area) {
    const double n = in.scale > 0 ? in.scale : 1.0;
    const platform::PhysicalRect& a = *in.work_area;
    const double lo_x = a.x / n + kChaseMargin;
    const double hi_x = lo_x + a.width / n - 2 * kChaseMargin;
    const double lo_y = a.y / n + kChaseMargin;
    const double hi_y = lo_y + a.height / n - 2 * kChaseMargin;
    c.target.x = clamp_between(c.target.x, lo_x, hi_x);
    c.target.y = clamp_between(c.target.y, lo_y, hi_y);
  }
  const double w = in.width;
  c.left = in.start.x + p.reach_u * w > c.target.x;
  const double u = c.left ? 2 * p.mirror_axis - p.reach_u : p.reach_u;
  c.dest_x = c.target.x - u * w;
  const double speed = p.run_speed * w;
  c.run_secs = speed > 0 ? std::max(std::abs(c.dest_x - in.start.x) / speed, kShortestRun) : kShortestRun;
  c.dest_y = c.target.y - in.height + (1 - p.reach_v) * p.pounce_height * in.dog_height;
  return c;
}

}  // namespace wimbler
