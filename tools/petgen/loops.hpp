// The sleep loop drawn by the program itself: every second frame of the sleep clip (12 fps), cropped
// to the box that holds the pet in every frame, laid out on one lossless sheet with straight alpha,
// and its description beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pets.hpp"

namespace petgen {

constexpr int kLoopFps = 12;
constexpr int kLoopStep = kFps / kLoopFps;  // clip frames per sheet frame
constexpr int kLoopMargin = 4;              // clip pixels around the union of the drawn pixels
constexpr int kLoopColumns = 8;

struct LoopBox {
  int x = 0, y = 0, width = 0, height = 0;
};

struct LoopSheet {
  LoopBox box;
  int frames = 0;
  int columns = 0;
  std::vector<uint8_t> png;
  std::string json;  // {"clip": [W, H], "box": [x, y, w, h], "frames": N, "fps": 12, "columns": C}
};

std::string loop_sheet_file(Pet pet);  // "golden_sleep.png"
std::string loop_json_file(Pet pet);   // "golden_sleep.json"
int loop_frames(Pet pet);

// Draws the sleep clip twice: once for the box, once for the sheet's frames.
LoopSheet render_sleep_loop(Pet pet);

// The committed sheets against the committed sleep clips as ffmpeg decodes them (alpha kept): the
// description fits the clip, the box holds every visible pixel, and each sheet frame matches its
// clip frame within the lossy encoding's error.
std::vector<std::string> compare_loops_with_clips(const std::string& root);

}  // namespace petgen
