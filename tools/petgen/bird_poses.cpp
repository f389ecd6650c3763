/*
 * Builds the pelican's key poses as BirdPose values placed relative to a BirdStage's ground line
 * and axis. Most poses start from bird_stand or bird_sleep and change a few fields, so an edit to
 * a base pose carries into the poses derived from it. Foot heights are offsets from the body's y,
 * so any pose that moves the body must recompute them afterwards. set_feet does that for planted
 * feet, while bird_run and bird_walk subtract a gait lift from gait_foot from the grounded height.
 */
#include "bird_poses.hpp"

#include <cmath>

#include "motion.hpp"

namespace petgen {

namespace {
// Plants both feet on the ground. The foot y is an offset from the body y, so it is ground - 10 -
// p.y, and it must be set only after p.y is final. For bird_stand this gives ground - 10 - (ground
// - 205) = 195.
void set_feet(BirdPose& p, const BirdStage& s, double near_x, double far_x) {
  p.near_foot_x = near_x;
  p.far_foot_x = far_x;
  p.near_foot_y = p.far_foot_y = s.ground - 10 - p.y;
}
}  // namespace

BirdPose bird_stand(const BirdStage& s) {
  BirdPose p;
  p.face = 1;
  p.squash = 1;
  p.shadow = 1;
  p.x = s.axis - 20;
  p.y = s.ground - 205;
  p.tilt = 0.32;
  p.head_x = 150;
  p.head_y = -230;
  p.bill_angle = -0.32;
  p.eye = 1;
  p.crest = 0.5;
  set_feet(p, s, 20, -15);
  return p;
}

BirdPose bird_sleep(const BirdStage& s, double breath) {
  BirdPose p;
  // b swings between -1 and 1 once per unit of breath, so breath values one apart give identical
  // poses.
  double b = std::sin(2 * kPi * breath);
  p.face = 1;
  p.shadow = 1;
  p.squash = 0.97 + 0.02 * b;
  p.x = s.axis - 40;
  p.y = s.ground - 112 - 2 * b;
  p.tilt = 0.06;
  p.head_x = 20;
  p.head_y = -116 + 3 * b;
  p.bill_angle = -0.62;
  p.pouch = 0.1;
  p.eye = 0;
  p.wing = 0;
  p.crest = 0.2;
  p.neck_bend = -0.6;
  p.near_foot_x = 10;
  p.far_foot_x = -20;
  p.near_foot_y = p.far_foot_y = s.ground - 10 - p.y;
  return p;
}

BirdPose bird_sit_awake(const BirdStage& s) {
  // At breath 0, b is 0, so the body keeps the sitting height ground - 112 and the feet stay
  // valid; only the head, eye, crest and squash change.
  BirdPose p = bird_sleep(s, 0);
  p.head_x = 110;
  p.head_y = -215;
  p.bill_angle = -0.38;
  p.eye = 1;
  p.neck_bend = 0;
  p.squash = 1;
  p.crest = 0.4;
  return p;
}

BirdPose bird_bow(const BirdStage& s) {
  BirdPose p = bird_stand(s);
  // Lowering the body shifts the foot offsets, which is why set_feet is called again below.
  p.y += 30;
  p.tilt = 0.05;
  p.head_x = 185;
  p.head_y = -120;
  p.bill_angle = -0.75;
  p.wing = 0.25;
  p.eye = 0.7;
  set_feet(p, s, 25, -15);
  return p;
}

BirdPose bird_crouch(const BirdStage& s) {
  BirdPose p = bird_stand(s);
  p.y += 45;
  p.squash = 0.94;
  p.head_y += 40;
  p.head_x -= 10;
  p.wing = 0.2;
  set_feet(p, s, 20, -15);
  return p;
}

BirdPose bird_call(const BirdStage& s, double open) {
  BirdPose p = bird_stand(s);
  // Each change scales linearly with open. At 0 the head, bill angle, tilt and crest stay as in
  // the standing pose; at 1 the head rises 45 units and the crest reaches 1.
  p.head_x += 10 * open;
  p.head_y -= 45 * open;
  p.bill_angle += 0.3 * open;
  p.bill_open = open;
  p.pouch = 0.3 * open;
  p.wing = 0.18 * open;
  p.tilt += 0.1 * open;
  p.crest = 0.5 + 0.5 * open;
  set_feet(p, s, 20, -15);
  return p;
}

BirdPose bird_run(const BirdStage& s, double phase) {
  BirdPose p = bird_stand(s);
  double a = 2 * kPi * phase;
  p.tilt = 0.12;
  // fabs(sin) bounces the body twice per phase cycle, up to 16 units above the standing height.
  p.y = s.ground - 205 - 16 * std::fabs(std::sin(a));
  p.head_x = 190;
  p.head_y = -175 + 8 * std::sin(2 * a);
  p.bill_angle = -0.15;
  p.wing = 0.55 + 0.15 * std::sin(2 * a);
  p.flap = 0.45 * std::sin(2 * a);
  p.crest = 1;
  // The ground offset comes from the bounced body, so the lifted feet still rise from the real
  // ground.
  double gy = s.ground - 10 - p.y;
  FootOffset n = gait_foot(phase, 0.42, 130, 50);
  // The far foot runs half a cycle behind the near one, so the feet alternate.
  FootOffset f = gait_foot(phase + 0.5, 0.42, 130, 50);
  p.near_foot_x = 20 + n.dx;
  p.near_foot_y = gy - n.lift;
  p.far_foot_x = -10 + f.dx;
  p.far_foot_y = gy - f.lift;
  return p;
}

BirdPose bird_walk(const BirdStage& s, double dist) {
  BirdPose p = bird_stand(s);
  double cycle = 230;
  // One full stride takes 230 units of travel. For example, dist 115 gives phase 0.5, the point
  // where the feet have swapped.
  double phase = dist / cycle;
  double a = 2 * kPi * phase;
  p.x += dist;
  // cos(2a) bobs twice per cycle, once for each foot's step.
  p.y += 8 * std::cos(2 * a);
  p.tilt += 0.05 * std::sin(a);  // a waddle
  p.head_x += 8 * std::sin(2 * a);
  double gy = s.ground - 10 - p.y;
  FootOffset n = gait_foot(phase, 0.55, cycle * 0.5, 34);
  FootOffset f = gait_foot(phase + 0.5, 0.55, cycle * 0.5, 34);
  p.near_foot_x = 20 + n.dx;
  p.near_foot_y = gy - n.lift;
  p.far_foot_x = -15 + f.dx;
  p.far_foot_y = gy - f.lift;
  return p;
}

BirdPose bird_reach(const BirdStage& s, Vec bill_tip) {
  BirdPose p = bird_stand(s);
  // Airborne, neck and bill stretched up to the target, wings spread, feet trailing.
  p.bill_angle = 1.25;
  p.tilt = 0.9;
  p.wing = 1;
  p.flap = -0.2;
  p.bill_open = 0.25;
  p.crest = 1;
  p.neck_bend = -0.5;
  // Works backwards from the target. The bill base lies 270 units back along the bill direction
  // and the head a rotated offset behind it. The body x and y then follow from the fixed head
  // offset, so the bill tip lands on bill_tip for any stage.
  Vec dir = rotate(Vec{1, 0}, -p.bill_angle);
  Vec base = bill_tip - dir * 270;
  Vec head = base - rotate(Vec{54 * 0.55, 54 * 0.2}, -p.bill_angle);
  p.head_x = 90;
  p.head_y = -260;
  p.x = head.x - p.head_x;
  p.y = head.y - p.head_y;
  // The feet and the faint shadow are fixed, since the body is off the ground.
  p.near_foot_x = -40;
  p.near_foot_y = 190;
  p.far_foot_x = -70;
  p.far_foot_y = 175;
  p.shadow = 0.25;
  return p;
}

}  // namespace petgen
