/*
 * Renders a pet's sleep clip into a cropped sprite sheet and a small JSON description.
 * render_sleep_loop draws every clip frame once and passes each to grow_to_drawn, which widens a
 * shared box to the union of visible pixels. It pads that box by kLoopMargin and clamps it to the
 * clip. It then redraws every kLoopStep-th frame and has put_frame copy the box into its grid
 * cell, undoing Cairo's premultiplied alpha. The sheet is PNG-encoded, and the JSON records clip
 * size, box, frame count, fps and columns.
 */
#include "loops.hpp"

#include <algorithm>
#include <cairo.h>
#include <stdexcept>

#include "choreo.hpp"
#include "png_io.hpp"
#include "raster.hpp"

namespace petgen {

std::string loop_sheet_file(Pet pet) { return pet_figures(pet).prefix + "_sleep.png"; }
std::string loop_json_file(Pet pet) { return pet_figures(pet).prefix + "_sleep.json"; }
// Ceiling division, so a trailing partial step still gets a sheet frame: e.g. 25 clip frames at
// step 2 give 13 sheet frames (clip frames 0, 2, …, 24).
int loop_frames(Pet pet) { return (clip_frames(pet, Clip::Sleep) + kLoopStep - 1) / kLoopStep; }

namespace {

// Grows `box` (as x0, y0, x1, y1, exclusive) to hold every pixel of the canvas that is not fully
// transparent.
void grow_to_drawn(const Canvas& canvas, int& x0, int& y0, int& x1, int& y1) {
  const uint8_t* data = cairo_image_surface_get_data(canvas.surface());
  int stride = cairo_image_surface_get_stride(canvas.surface());
  for (int y = 0; y < canvas.height(); ++y) {
    // Rows are stride bytes apart, which can be more than width * 4; each pixel is read as one
    // native 32-bit word whose top byte the code treats as alpha.
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    int first = -1, last = -1;
    for (int x = 0; x < canvas.width(); ++x)
      if (row[x] >> 24) {
        if (first < 0) first = x;
        last = x;
      }
    // A row with no visible pixel leaves the box untouched, so a blank frame adds nothing.
    if (first < 0) continue;
    x0 = std::min(x0, first);
    // x1 and y1 are exclusive, hence the + 1 on the last visible column and row.
    x1 = std::max(x1, last + 1);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y + 1);
  }
}

// Copies the box of the canvas into the sheet at (left, top) as straight RGBA; fully transparent
// pixels are all zero.
void put_frame(const Canvas& canvas, const LoopBox& box, RgbaImage& sheet, int left, int top) {
  const uint8_t* data = cairo_image_surface_get_data(canvas.surface());
  int stride = cairo_image_surface_get_stride(canvas.surface());
  for (int y = 0; y < box.height; ++y) {
    // The source starts at column box.x of clip row box.y + y; the destination is the sheet cell
    // at (left, top), 4 bytes per pixel.
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(box.y + y) * stride) + box.x;
    uint8_t* out = &sheet.pixels[(static_cast<size_t>(top + y) * sheet.width + left) * 4];
    for (int x = 0; x < box.width; ++x, out += 4) {
      uint32_t px = row[x], a = px >> 24;
      uint32_t r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
      if (a == 0) {
        r = g = b = 0;
      } else if (a < 255) {
        r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
        g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
        b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
      }
      out[0] = static_cast<uint8_t>(r);
      out[1] = static_cast<uint8_t>(g);
      out[2] = static_cast<uint8_t>(b);
      out[3] = static_cast<uint8_t>(a);
    }
  }
}

}  // namespace

LoopSheet render_sleep_loop(Pet pet) {
  const int w = kClipWidth, h = clip_height(pet, Clip::Sleep), n = clip_frames(pet, Clip::Sleep);
  Canvas canvas(w, h);
  // The box starts inverted (min at the far edge, max at zero) so the first visible row sets it;
  // if no frame draws anything it stays inverted and the check below throws.
  int x0 = w, y0 = h, x1 = 0, y1 = 0;
  for (int f = 0; f < n; ++f) {
    // Each frame is drawn between begin and end before its pixels are scanned.
    draw_frame(canvas.begin(), pet, Clip::Sleep, f);
    canvas.end();
    grow_to_drawn(canvas, x0, y0, x1, y1);
  }
  if (x1 <= x0 || y1 <= y0) throw std::runtime_error("the sleep clip draws nothing");
  LoopSheet out;
  // Pad by kLoopMargin on every side, but never past the clip's edges.
  x0 = std::max(0, x0 - kLoopMargin);
  y0 = std::max(0, y0 - kLoopMargin);
  x1 = std::min(w, x1 + kLoopMargin);
  y1 = std::min(h, y1 + kLoopMargin);
  out.box = {x0, y0, x1 - x0, y1 - y0};
  out.frames = loop_frames(pet);
  // With fewer frames than kLoopColumns, the sheet is a single row exactly that many cells wide.
  out.columns = std::min(kLoopColumns, out.frames);
  // Ceiling division: e.g. 13 frames in 8 columns need 2 rows, and the 3 unused cells stay all
  // zero, which is fully transparent.
  const int rows = (out.frames + out.columns - 1) / out.columns;
  RgbaImage sheet;
  sheet.width = out.columns * out.box.width;
  sheet.height = rows * out.box.height;
  sheet.pixels.assign(static_cast<size_t>(sheet.width) * sheet.height * 4, 0);
  for (int i = 0; i < out.frames; ++i) {
    // Sheet frame i is clip frame i * kLoopStep, placed left to right, then top to bottom.
    draw_frame(canvas.begin(), pet, Clip::Sleep, i * kLoopStep);
    canvas.end();
    put_frame(canvas, out.box, sheet, (i % out.columns) * out.box.width, (i / out.columns) * out.box.height);
  }
  out.png = encode_png(sheet);
  out.json = "{\"clip\": [" + std::to_string(w) + ", " + std::to_string(h) + "], \"box\": [" + std::to_string(out.box.x) +
             ", " + std::to_string(out.box.y) + ", " + std::to_string(out.box.width) + ", " +
             std::to_string(out.box.height) + "], \"frames\": " + std::to_string(out.frames) +
             ", \"fps\": " + std::to_string(kLoopFps) + ", \"columns\": " + std::to_string(out.columns) + "}\n";
  return out;
}

}  // namespace petgen
