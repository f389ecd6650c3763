// The four-legged pets (the golden retriever puppy and the tabby cat): one rig, two looks.
#pragma once

#include <cairo.h>

#include "paint.hpp"

namespace petgen {

// Every field blends linearly. Offsets are relative to the torso centre (x, y), in the pet's own
// unrotated space, facing right; pitch turns only the torso, spin turns the whole pet about (x, y).
#define PETGEN_QUAD_FIELDS(F)                                                                     \
  F(x) F(y) F(pitch) F(stretch) F(squash) F(spin) F(face) F(head_x) F(head_y) F(head_tilt)      \
  F(mouth) F(eye) F(look_x) F(look_y) F(ear) F(brow) F(tail_angle) F(tail_curl) F(front_far_x)  \
  F(front_far_y) F(front_near_x) F(front_near_y) F(back_far_x) F(back_far_y) F(back_near_x)      \
  F(back_near_y) F(shadow)

struct QuadPose {
#define PETGEN_DECL(n) double n = 0;
  PETGEN_QUAD_FIELDS(PETGEN_DECL)
#undef PETGEN_DECL
};
QuadPose blend(const QuadPose& a, const QuadPose& b, double t);

struct QuadLook {
  bool cat = false;
  Color fur, fur_far, light, outline, nose, eye, iris, inner_ear, tongue, mouth, marking;
  double line = 5.5;
  // Body measures in pixels.
  double chest_r, hip_r, half_len;
  double front_upper, front_lower, back_upper, back_lower;
  double leg_r, paw_rx, paw_ry;
  double head_r, neck_r;
  double tail_len, tail_r0, tail_r1;
  double ground;  // distance of the ground line from the bottom of the frame
};

const QuadLook& golden_look();
const QuadLook& tabby_look();

// Draws the pet on a frame of the given height; `ground_y` is the frame's ground line.
void draw_quad(cairo_t* cr, const QuadLook& look, const QuadPose& pose, double ground_y);

// Where the head and the front paw are (frame pixels) for the pose, for the checks of the masks.
struct QuadMarks {
  Vec head;
  double head_r;
  Vec near_paw;
};
QuadMarks quad_marks(const QuadLook& look, const QuadPose& pose);

}  // namespace petgen
