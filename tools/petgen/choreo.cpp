/*
 * Sends drawing and frame marks for a pet and clip to either the bird pose code or the four-legged
 * pose code, and decides which frames count as standing. draw_frame and frame_marks derive the
 * pose from the same clip and frame, so the marks match what is drawn. Each figure is shifted by
 * the clip height minus the figure's own ground value.
 */
#include "choreo.hpp"

#include "bird_choreo.hpp"
#include "quad_choreo.hpp"

namespace petgen {

namespace {
// Standing windows by frame: all of GuardBark, StareIn's last 20 frames, StareOut up to frame 8,
// Flip outside its cue-to-end span, and RunIn up to frame 4. For example, a StareIn of 60 frames
// stands from frame 40.
bool standing_clip(Clip clip, const PetFigures& s, double f, int frames) {
  switch (clip) {
    case Clip::GuardBark: return true;
    case Clip::StareIn: return f >= frames - 20;
    case Clip::StareOut: return f <= 8;
    case Clip::Flip: return f <= s.flip_cue || f >= s.flip_end;
    case Clip::RunIn: return f <= 4;
    default: return false;
  }
}
}  // namespace

void draw_frame(cairo_t* cr, Pet pet, Clip clip, double frame) {
  double ground = clip_height(pet, clip);
  if (pet == Pet::Bird) {
    draw_bird(cr, bird_pose(clip, frame), ground - kBirdGround);
    return;
  }
  // Every four-legged pet other than the cat uses the golden look.
  const QuadLook& look = pet == Pet::Cat ? tabby_look() : golden_look();
  draw_quad(cr, look, quad_pose(pet, clip, frame), ground - look.ground);
}

FrameMarks frame_marks(Pet pet, Clip clip, double frame) {
  const PetFigures& s = pet_figures(pet);
  bool standing = standing_clip(clip, s, frame, clip_frames(pet, clip));
  if (pet == Pet::Bird) {
    BirdMarks m = bird_marks(bird_pose(clip, frame));
    return {m.head, m.head_r, m.bill_tip, standing};
  }
  const QuadLook& look = pet == Pet::Cat ? tabby_look() : golden_look();
  QuadMarks m = quad_marks(look, quad_pose(pet, clip, frame));
  return {m.head, m.head_r, m.near_paw, standing};
}

unsigned edge_color(Pet pet) {
  switch (pet) {
    case Pet::Dog: return 0x4a2c17;
    case Pet::Cat: return 0x3b3029;
    case Pet::Bird: return 0x3d3530;
  }
  // Reached only for a value outside the three pets the switch covers.
  return 0;
}

}  // namespace petgen
