// What each pet does in each clip, frame by frame.
#pragma once

#include <cairo.h>

#include "paint.hpp"
#include "pets.hpp"

namespace petgen {

// Draws frame `frame` of the clip on a transparent canvas of the clip's size.
void draw_frame(cairo_t* cr, Pet pet, Clip clip, double frame);

// Where the head (centre and radius) and the reaching paw or bill tip are in that frame.
struct FrameMarks {
  Vec head;
  double head_r;
  Vec reach;
  bool standing;  // the head is the top of the body: the card-placement rule must find it
};
FrameMarks frame_marks(Pet pet, Clip clip, double frame);

// The outline colour of the pet, for the pixels that are fully transparent.
unsigned edge_color(Pet pet);

}  // namespace petgen
