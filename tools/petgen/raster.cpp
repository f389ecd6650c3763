/*
 * Canvas owns a cairo ARGB32 image surface and converts what is drawn on it. begin clears it to
 * transparent and returns a new context, destroying any earlier one. end destroys the context and
 * flushes the surface, so straight_bgra and mask, which read the raw pixels, belong after end.
 * straight_bgra turns premultiplied pixels into straight BGRA bytes, and mask reduces alpha
 * coverage to a packed bit grid.
 */
#include "raster.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace petgen {

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)) {
  // cairo reports a failed creation through the surface's status, so the status is checked here.
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot create a canvas");
}

Canvas::~Canvas() {
  if (cr_) cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

cairo_t* Canvas::begin() {
  if (cr_) cairo_destroy(cr_);
  cr_ = cairo_create(surface_);
  // The save/restore pair limits CLEAR to this wipe, so later drawing uses the normal operator.
  cairo_save(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr_);
  cairo_restore(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GOOD);
  return cr_;
}

void Canvas::end() {
  if (cr_) {
    cairo_destroy(cr_);
    cr_ = nullptr;
  }
  cairo_surface_flush(surface_);
}

// Pixels are premultiplied 32-bit words, alpha in the top byte. Division by alpha rounds, so a =
// 128 with premultiplied red 64 gives (16320 + 64) / 128 = 128. Results are capped at 255. Fully
// transparent pixels take edge (0xRRGGBB) as their colour, with alpha 0.
void Canvas::straight_bgra(std::vector<uint8_t>& out, uint32_t edge) const {
  out.resize(static_cast<size_t>(width_) * height_ * 4);
  const uint8_t* src = cairo_image_surface_get_data(surface_);
  int stride = cairo_image_surface_get_stride(surface_);
  uint8_t er = (edge >> 16) & 0xff, eg = (edge >> 8) & 0xff, eb = edge & 0xff;
  uint8_t* dst = out.data();
  for (int y = 0; y < height_; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width_; ++x, dst += 4) {
      uint32_t px = row[x];
      uint32_t a = px >> 24;
      if (a == 0) {
        dst[0] = eb;
        dst[1] = eg;
        dst[2] = er;
        dst[3] = 0;
        continue;
      }
      uint32_t r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
      if (a < 255) {
        r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
        g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
        b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
      }
      dst[0] = static_cast<uint8_t>(b);
      dst[1] = static_cast<uint8_t>(g);
      dst[2] = static_cast<uint8_t>(r);
      dst[3] = static_cast<uint8_t>(a);
    }
  }
}

// grid must hold kMaskBytes. Each pixel falls in cell x * kMaskCols / width and y * kMaskRows /
// height, computed in long. A cell's bit is set when at least half its pixels, and at least one,
// have alpha >= 128. Bits go row by row, most significant bit first, so cell 9 sets 0x40 in byte
// 1.
void Canvas::mask(uint8_t* grid) const {
  std::memset(grid, 0, kMaskBytes);
  const uint8_t* src = cairo_image_surface_get_data(surface_);
  int stride = cairo_image_surface_get_stride(surface_);
  std::vector<int> total(kMaskCols * kMaskRows, 0), solid(kMaskCols * kMaskRows, 0);
  std::vector<int> colcell(width_);
  for (int x = 0; x < width_; ++x) colcell[x] = static_cast<int>(static_cast<long>(x) * kMaskCols / width_);
  for (int y = 0; y < height_; ++y) {
    int cy = static_cast<int>(static_cast<long>(y) * kMaskRows / height_);
    const uint32_t* row = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(y) * stride);
    int* t = &total[cy * kMaskCols];
    int* s = &solid[cy * kMaskCols];
    for (int x = 0; x < width_; ++x) {
      int c = colcell[x];
      t[c] += 1;
      s[c] += (row[x] >> 24) >= 128 ? 1 : 0;
    }
  }
  for (int i = 0; i < kMaskCols * kMaskRows; ++i) {
    if (solid[i] * 2 >= total[i] && solid[i] > 0) grid[i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
  }
}

}  // namespace petgen
