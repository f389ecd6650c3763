#pragma once
// The frames of a loop sheet kept small in memory: each frame's premultiplied ARGB32 pixels (cairo's
// form) compressed on its own with zstd, unpacked into one frame-sized buffer when it is to be drawn,
// and the union of every frame's opaque pixels for the window's input shape.
//
// Kept this way because the decoded frames do not fit any sensible budget: the pelican's 120-frame
// loop is 88 MB as plain pixels and would grow with scaling; packed it is about 4.5 MB, and unpacking
// one frame costs about 0.3 ms.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace wimbler::linux_platform {

class LoopFrames {
 public:
  // Decodes an 8-bit RGBA PNG holding `frames` frames of width × height in rows of `columns`.
  static Result<std::shared_ptr<const LoopFrames>> decode(std::string_view png, int width, int height, int frames,
                                                          int columns);

  int width() const { return width_; }
  int height() const { return height_; }
  int count() const { return static_cast<int>(packed_.size()); }
  // Writes frame `index` into `pixels` (height rows of `stride` bytes, premultiplied ARGB32).
  bool unpack(int index, std::uint8_t* pixels, int stride) const;
  // One byte per pixel (rows of `mask_stride()` bytes): 255 where any frame is at least half opaque.
  const std::vector<std::uint8_t>& opaque_mask() const { return opaque_; }
  int mask_stride() const { return mask_stride_; }
  // What the packed frames and the mask take.
  std::size_t packed_bytes() const;

  // What decoding fills in.
  struct Parts {
    int mask_stride = 0;
    std::vector<std::vector<std::uint8_t>> packed;
    std::vector<std::uint8_t> opaque;
  };

 private:
  int width_ = 0;
  int height_ = 0;
  int mask_stride_ = 0;
  std::vector<std::vector<std::uint8_t>> packed_;
  std::vector<std::uint8_t> opaque_;
};

}  // namespace wimbler::linux_platform
