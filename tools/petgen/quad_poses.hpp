// Key poses of the four-legged pets, placed on a frame's ground line around the pet's centre line.
#pragma once

#include "quadruped.hpp"

namespace petgen {

struct QuadStage {
  const QuadLook* look;
  double ground;  // frame y of the ground line
  double axis;    // frame x of the standing body's centre
};

QuadPose quad_stand(const QuadStage& s);          // alert, facing right
QuadPose quad_stand_relaxed(const QuadStage& s);  // head a little lower, tail down
QuadPose quad_sleep(const QuadStage& s, double breath);  // breath: phase in turns
QuadPose quad_lie_awake(const QuadStage& s);
QuadPose quad_bow(const QuadStage& s);     // front down, rump up
QuadPose quad_sit_up(const QuadStage& s);  // half-way up from lying: front legs straight
QuadPose quad_crouch(const QuadStage& s);  // gathered before a jump
// Gallop in place: phase in turns of one stride.
QuadPose quad_gallop(const QuadStage& s, double phase);
// Trot while the body moves by `dist` pixels (stride length fixed per pet).
QuadPose quad_trot(const QuadStage& s, double dist);
QuadPose quad_reach(const QuadStage& s, Vec paw);  // pounce at its height: front paw at `paw`
QuadPose quad_bark(const QuadStage& s, double open);

}  // namespace petgen
