// Lossless RGBA PNG files (8 bits per channel, straight alpha) written and read with libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace petgen {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // rows of R, G, B, A
};

// The same pixels give the same bytes: fixed compression level, filters and no time stamp.
std::vector<uint8_t> encode_png(const RgbaImage& image);
// Throws std::runtime_error for anything but an 8-bit RGBA PNG.
RgbaImage decode_png(const std::vector<uint8_t>& bytes);

}  // namespace petgen
