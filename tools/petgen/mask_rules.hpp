// The pet page's readings of a mask grid, as the page makes them: a cell's bit and the head top.
#pragma once

#include <cstdint>
#include <optional>

namespace petgen {

bool mask_bit(const uint8_t* grid, int x, int y);

struct HeadTop {
  double u, v;
};
// The head-top rule: the first run of at least 5 cells, scanning rows from the top, with a run of at
// least 5 cells overlapping it in each of the two rows below; else the first opaque row's middle.
std::optional<HeadTop> mask_head_top(const uint8_t* grid);

}  // namespace petgen
