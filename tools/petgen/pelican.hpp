// The pelican: its own rig in the same style as the four-legged pets.
#pragma once

#include <cairo.h>

#include "paint.hpp"

namespace petgen {

// Offsets are relative to the body centre (x, y) in the bird's own space, facing right.
#define PETGEN_BIRD_FIELDS(F)                                                                      \
  F(x) F(y) F(tilt) F(squash) F(spin) F(face) F(head_x) F(head_y) F(bill_angle) F(bill_open)     \
  F(pouch) F(eye) F(wing) F(flap) F(near_foot_x) F(near_foot_y) F(far_foot_x) F(far_foot_y)      \
  F(tail) F(shadow) F(crest) F(neck_bend)

struct BirdPose {
#define PETGEN_DECL(n) double n = 0;
  PETGEN_BIRD_FIELDS(PETGEN_DECL)
#undef PETGEN_DECL
};
BirdPose blend(const BirdPose& a, const BirdPose& b, double t);

constexpr double kBirdGround = 14;  // distance of the ground line from the bottom of the frame

void draw_bird(cairo_t* cr, const BirdPose& pose, double ground_y);

struct BirdMarks {
  Vec head;
  double head_r;
  Vec bill_tip;
};
BirdMarks bird_marks(const BirdPose& pose);

}  // namespace petgen
