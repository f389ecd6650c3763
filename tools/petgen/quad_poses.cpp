/*
 * Builds the four-legged pets' base poses in clip pixels; the cat and dog differ only by
 * constants. quad_stand and quad_sleep set their fields from scratch, and every other pose starts
 * from one of them and adjusts it. Feet are offsets from the body centre, so poses that move the
 * body vertically recompute the foot y offsets from the ground and paw_ry to keep the paws down.
 * quad_gallop and quad_trot drive the feet through gait_foot from a phase in cycles.
 */
#include "quad_poses.hpp"

#include <cmath>

#include "motion.hpp"

namespace petgen {

namespace {
bool cat(const QuadStage& s) { return s.look->cat; }
// The height of the standing body centre above the ground line, in pixels.
double stand_height(const QuadStage& s) { return cat(s) ? 254 : 248; }
double paw_y(const QuadStage& s) { return s.look->paw_ry; }

// Must run after p.y is set. fy is the ground minus paw_ry, measured from the body centre. For the
// standing dog, p.y is ground - 248, so fy = 248 - paw_ry.
void feet(QuadPose& p, const QuadStage& s, double fx, double ffx, double bx, double bfx) {
  double fy = s.ground - paw_y(s) - p.y;
  p.front_near_x = fx;
  p.front_far_x = ffx;
  p.back_near_x = bx;
  p.back_far_x = bfx;
  p.front_near_y = p.front_far_y = p.back_near_y = p.back_far_y = fy;
}
}  // namespace

QuadPose quad_stand(const QuadStage& s) {
  QuadPose p;
  p.face = 1;
  p.stretch = 1;
  p.squash = 1;
  p.shadow = 1;
  p.x = s.axis;
  // Screen y grows downward, so subtracting lifts the body.
  p.y = s.ground - stand_height(s);
  p.eye = 1;
  p.ear = 0.7;
  p.brow = 0.6;
  if (cat(s)) {
    p.pitch = 0.02;
    p.head_x = 190;
    p.head_y = -140;
    p.head_tilt = 0.0;
    p.tail_angle = 1.42;
    p.tail_curl = 0.35;
    feet(p, s, 128, 106, -120, -142);
  } else {
    p.pitch = 0.04;
    p.head_x = 198;
    p.head_y = -150;
    p.head_tilt = 0.06;
    p.tail_angle = 0.75;
    p.tail_curl = 0.5;
    feet(p, s, 122, 98, -116, -140);
  }
  return p;
}

QuadPose quad_stand_relaxed(const QuadStage& s) {
  QuadPose p = quad_stand(s);
  p.head_y += 18;
  p.head_x -= 6;
  p.head_tilt -= 0.08;
  p.tail_angle -= cat(s) ? 0.5 : 0.55;
  p.ear = 0.2;
  p.brow = 0.2;
  return p;
}

QuadPose quad_sleep(const QuadStage& s, double breath) {
  QuadPose p;
  p.face = 1;
  p.stretch = 1;
  p.shadow = 1;
  // b swings between -1 and 1 once per breath. Squash spans 0.955 to 1.005, the body moves 2 px
  // and the head offset moves 3 px the other way.
  double b = std::sin(2 * kPi * breath);
  p.squash = 0.98 + 0.025 * b;
  p.eye = 0;
  p.ear = 0;
  p.brow = 0;
  if (cat(s)) {
    p.x = s.axis - 5;
    p.y = s.ground - 76 - 2 * b;
    p.stretch = 1.05;
    p.pitch = -0.02;
    p.head_x = 212;
    p.head_y = -20 + 3 * b;
    p.head_tilt = -0.12;
    p.tail_angle = 0.02;
    p.tail_curl = -0.3;
    double fy = s.ground - paw_y(s) - p.y;
    p.front_near_x = 360;
    p.front_far_x = 320;
    p.front_near_y = p.front_far_y = fy;
    p.back_near_x = -60;
    p.back_far_x = -90;
    p.back_near_y = p.back_far_y = fy;
  } else {
    p.x = s.axis + 5;
    p.y = s.ground - 94 - 2 * b;
    p.pitch = 0.0;
    p.head_x = 222;
    p.head_y = -14 + 3 * b;
    p.head_tilt = -0.14;
    p.tail_angle = 0.2;
    p.tail_curl = -0.9;
    double fy = s.ground - paw_y(s) - p.y;
    p.front_near_x = 290;
    p.front_far_x = 255;
    p.front_near_y = p.front_far_y = fy;
    p.back_near_x = -30;
    p.back_far_x = -60;
    p.back_near_y = p.back_far_y = fy;
  }
  return p;
}

QuadPose quad_lie_awake(const QuadStage& s) {
  // At breath 0, b is zero, so this is the sleep pose at rest with the head raised 110 px for the
  // cat and 120 for the dog.
  QuadPose p = quad_sleep(s, 0);
  p.squash = 0.96;
  p.eye = 1;
  p.ear = 0.4;
  p.brow = 0.4;
  p.head_x -= 30;
  p.head_y -= cat(s) ? 110 : 120;
  p.head_tilt = 0.05;
  p.tail_angle += 0.2;
  return p;
}

QuadPose quad_sit_up(const QuadStage& s) {
  // Front up on straight legs, rump still low: the moment of getting up or lying down.
  QuadPose p = quad_lie_awake(s);
  QuadPose st = quad_stand(s);
  p.x = s.axis - 5;
  // The body sits lower than when standing (175 against 254 px above ground for the cat), so the
  // foot offsets are recomputed below.
  p.y = s.ground - (cat(s) ? 175 : 165);
  p.pitch = 0.32;
  p.head_x = st.head_x - 25;
  p.head_y = st.head_y - 20;
  double fy = s.ground - paw_y(s) - p.y;
  p.front_near_x = 150;
  p.front_far_x = 128;
  p.front_near_y = p.front_far_y = fy;
  p.back_near_x = -40;
  p.back_far_x = -70;
  p.back_near_y = p.back_far_y = fy;
  p.tail_angle = -0.2;
  p.tail_curl = 0.5;
  return p;
}

QuadPose quad_bow(const QuadStage& s) {
  QuadPose p = quad_stand(s);
  // Dropping the body 45 or 50 px means the foot offsets must be recomputed from the new y.
  p.y += cat(s) ? 45 : 50;
  p.pitch = -0.28;
  p.head_x = 215;
  p.head_y = -20;
  p.head_tilt = 0.18;
  double g = s.ground - paw_y(s) - p.y;
  p.front_near_x = 250;
  p.front_far_x = 225;
  p.front_near_y = p.front_far_y = g;
  p.back_near_x = -120;
  p.back_far_x = -142;
  p.back_near_y = p.back_far_y = g;
  p.tail_angle = 1.1;
  p.ear = 0.3;
  p.eye = 0.55;  // a stretch with half-closed eyes
  p.mouth = 0.35;
  return p;
}

QuadPose quad_crouch(const QuadStage& s) {
  QuadPose p = quad_stand(s);
  // The body drops 55 px. The feet keep stand's x but get new y offsets so they stay on the
  // ground.
  p.y += 55;
  p.pitch = 0.05;
  p.squash = 0.95;
  p.stretch = 0.96;
  p.head_y += 40;
  p.head_x -= 10;
  double g = s.ground - paw_y(s) - p.y;
  p.front_near_y = p.front_far_y = p.back_near_y = p.back_far_y = g;
  p.tail_angle -= 0.3;
  p.ear = 0.9;
  p.brow = 1;
  return p;
}

QuadPose quad_bark(const QuadStage& s, double open) {
  QuadPose p = quad_stand(s);
  // The head thrusts forward and up, the front hops, the tail flicks.
  p.y -= 18 * open;
  p.pitch += 0.14 * open;
  p.head_x += 24 * open;
  p.head_y -= 22 * open;
  p.head_tilt += 0.3 * open;
  p.mouth = open;
  p.ear = 0.7 + 0.3 * open;
  p.brow = 0.6 + 0.4 * open;
  p.eye = 1 - 0.25 * open;
  double g = s.ground - paw_y(s) - p.y;
  // At full open the front paws rise 30 and 22 px off the ground, while the hind paws stay down.
  p.front_near_y = g - 30 * open;
  p.front_far_y = g - 22 * open;
  p.back_near_y = p.back_far_y = g;
  p.tail_angle += 0.2 * open;
  return p;
}

QuadPose quad_gallop(const QuadStage& s, double phase) {
  QuadPose p = quad_stand(s);
  // phase is in strides and a is its angle, so the body terms below repeat every whole stride.
  double a = 2 * kPi * phase;
  double stride = cat(s) ? 120 : 180;
  double lift = cat(s) ? 70 : 80;
  // The body bobs 24 px around a stance 18 px lower than standing.
  p.y = s.ground - stand_height(s) + 18 - 24 * std::sin(a + 0.6);
  p.pitch = 0.1 * std::sin(a + 1.9);
  p.stretch = 1 + 0.07 * std::sin(a + 0.3);
  p.head_x = (cat(s) ? 200 : 208) + 6 * std::sin(a);
  p.head_y = (cat(s) ? -112 : -122) + 10 * std::sin(a + 1.2);
  p.head_tilt = -0.05 + 0.06 * std::sin(a + 1.2);
  p.ear = 0.2 + 0.4 * (0.5 + 0.5 * std::sin(a + 2.2));
  p.tail_angle = (cat(s) ? 0.5 : 0.35) + 0.2 * std::sin(a + 2.6);
  p.tail_curl = 0.15;
  p.eye = 1;
  p.mouth = cat(s) ? 0 : 0.25;
  double gy = s.ground - paw_y(s) - p.y;
  // Places one foot: gait_foot's offset for that foot's phase is added to its rest x, and its lift
  // raises the paw above ground. The fronts are a tenth of a stride apart, and the hinds half a
  // stride later.
  auto set = [&](double ph, double bx, double& fx, double& fy) {
    FootOffset o = gait_foot(ph, 0.38, stride, lift);
    fx = bx + o.dx;
    fy = gy - o.lift;
  };
  set(phase + 0.0, 120, p.front_near_x, p.front_near_y);
  set(phase + 0.1, 100, p.front_far_x, p.front_far_y);
  set(phase + 0.5, -118, p.back_near_x, p.back_near_y);
  set(phase + 0.6, -140, p.back_far_x, p.back_far_y);
  return p;
}

QuadPose quad_trot(const QuadStage& s, double dist) {
  QuadPose p = quad_stand(s);
  // The phase follows distance travelled, so the feet match ground speed. The dog's cycle is 280
  // px with a 140 px stride; the cat's is 250 and 125.
  double cycle = cat(s) ? 250 : 280;
  double phase = dist / cycle;
  double a = 2 * kPi * phase;
  double stride = cycle * 0.5;
  p.x = s.axis + dist;
  // Using 2a makes the bob run twice per cycle, once per diagonal step.
  p.y += 6 * std::cos(2 * a);
  p.head_y += 6 * std::cos(2 * a + 0.5) + 8;
  p.tail_angle += 0.15 * std::sin(2 * a);
  p.ear = 0.45;
  double gy = s.ground - paw_y(s) - p.y;
  // Near front and far hind share a phase; the other diagonal is half a cycle off.
  auto set = [&](double ph, double bx, double& fx, double& fy) {
    FootOffset o = gait_foot(ph, 0.5, stride, 38);
    fx = bx + o.dx;
    fy = gy - o.lift;
  };
  set(phase, 122, p.front_near_x, p.front_near_y);
  set(phase + 0.5, 98, p.front_far_x, p.front_far_y);
  set(phase + 0.5, -116, p.back_near_x, p.back_near_y);
  set(phase, -140, p.back_far_x, p.back_far_y);
  return p;
}

QuadPose quad_reach(const QuadStage& s, Vec paw) {
  QuadPose p = quad_stand(s);
  // Body nearly upright, front legs stretched up to the paw, hind legs trailing below.
  p.pitch = 1.2;
  p.stretch = 1.08;
  p.squash = 0.95;
  // reach is the full front leg length, and body is the half length stretched by 1.08.
  double reach = s.look->front_upper + s.look->front_lower;
  double body = s.look->half_len * 1.08;
  // Shoulder sits below and behind the paw; the torso centre further down.
  Vec dir = rotate(Vec{1, 0}, -p.pitch);
  // The shoulder is 0.32 reach behind and 0.9 reach below the paw, since y grows down. The centre
  // then steps back along the tilted body axis and down by a chest offset.
  Vec shoulder = paw - Vec{reach * 0.32, -reach * 0.9};
  Vec centre = shoulder - dir * body - rotate(Vec{8, s.look->chest_r * 0.42}, -p.pitch);
  p.x = centre.x;
  p.y = centre.y;
  // Measuring from the computed centre puts the near front paw exactly on the target. The far paw
  // trails 34 px back and 26 px lower.
  p.front_near_x = paw.x - p.x;
  p.front_near_y = paw.y - p.y;
  p.front_far_x = p.front_near_x - 34;
  p.front_far_y = p.front_near_y + 26;
  p.head_x = (shoulder.x - p.x) + s.look->head_r * 1.05;
  p.head_y = (shoulder.y - p.y) + s.look->head_r * 0.35;
  p.head_tilt = 0.75;
  p.mouth = cat(s) ? 0.35 : 0.45;
  p.eye = 1;
  p.ear = 1;
  p.brow = 1;
  // The hind feet are fixed offsets rather than derived from the ground, so they trail below the
  // body; the shadow drops to 0.25.
  p.back_near_x = -60;
  p.back_near_y = 330;
  p.back_far_x = -90;
  p.back_far_y = 310;
  p.tail_angle = -0.6;
  p.tail_curl = -0.2;
  p.shadow = 0.25;
  return p;
}

}  // namespace petgen
