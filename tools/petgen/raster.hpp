// Frames: a drawn pet on a transparent canvas, turned into straight-alpha pixels and a coarse mask.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace petgen {

constexpr int kMaskCols = 96;
constexpr int kMaskRows = 54;
constexpr int kMaskBytes = kMaskCols * kMaskRows / 8;  // 648

class Canvas {
 public:
  Canvas(int width, int height);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* begin();  // cleared to transparent
  void end();
  int width() const { return width_; }
  int height() const { return height_; }
  cairo_surface_t* surface() const { return surface_; }

  // Straight (not premultiplied) BGRA rows; fully transparent pixels carry `edge` (0xRRGGBB) so that
  // chroma subsampling of the encoder blends the outline colour into the rim, not black.
  void straight_bgra(std::vector<uint8_t>& out, uint32_t edge) const;
  // One bit per cell of a 96 × 54 grid over the whole frame: set when at least half of the cell's
  // pixels are at least half opaque.
  void mask(uint8_t* grid) const;

 private:
  int width_;
  int height_;
  cairo_surface_t* surface_;
  cairo_t* cr_ = nullptr;
};

}  // namespace petgen
