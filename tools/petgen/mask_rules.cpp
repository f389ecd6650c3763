/*
 * Reads a packed mask grid, one bit per cell row by row, most significant bit first. runs splits a
 * row into inclusive [a, b] spans of set cells, and thick_overlap and mask_head_top compare those
 * spans across neighbouring rows.
 */
#include "mask_rules.hpp"

#include <vector>

#include "raster.hpp"

namespace petgen {

bool mask_bit(const uint8_t* g, int x, int y) {
  int p = y * kMaskCols + x;
  return (g[p / 8] & (0x80u >> (p % 8))) != 0;
}

namespace {
struct Run {
  int a, b;
};
std::vector<Run> runs(const uint8_t* g, int y) {
  std::vector<Run> r;
  int x = 0;
  while (x < kMaskCols) {
    if (!mask_bit(g, x, y)) {
      ++x;
      continue;
    }
    int a = x;
    while (x < kMaskCols && mask_bit(g, x, y)) ++x;
    r.push_back({a, x - 1});
  }
  return r;
}
bool thick_overlap(const std::vector<Run>& row, int a, int b) {
  for (const Run& r : row)
    if (r.b - r.a + 1 >= 5 && r.b >= a - 2 && r.a <= b + 2) return true;
  return false;
}
}  // namespace

std::optional<HeadTop> mask_head_top(const uint8_t* g) {
  std::optional<HeadTop> fallback;
  // y stops at kMaskRows - 3 so that rows y + 1 and y + 2 both exist.
  for (int y = 0; y <= kMaskRows - 3; ++y) {
    auto row = runs(g, y);
    if (row.empty()) continue;
    // u is the centre cell plus 0.5 over kMaskCols, e.g. cells 10..19 in 40 columns give (14.5 +
    // 0.5) / 40 = 0.375.
    if (!fallback) fallback = HeadTop{((row.front().a + row.back().b) / 2.0 + 0.5) / kMaskCols, double(y) / kMaskRows};
    auto below1 = runs(g, y + 1), below2 = runs(g, y + 2);
    for (const Run& r : row) {
      if (r.b - r.a + 1 < 5) continue;
      if (thick_overlap(below1, r.a, r.b) && thick_overlap(below2, r.a, r.b))
        return HeadTop{((r.a + r.b) / 2.0 + 0.5) / kMaskCols, double(y) / kMaskRows};
    }
  }
  return fallback;
}

}  // namespace petgen
