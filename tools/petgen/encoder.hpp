// A clip encoder: raw straight-alpha BGRA frames piped into ffmpeg, VP9 with alpha in WebM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace petgen {

class Encoder {
 public:
  Encoder(const std::string& path, int width, int height, const std::vector<int>& keyframes);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  void frame(const std::vector<uint8_t>& bgra);
  // Waits for ffmpeg and moves the finished file into place; throws when ffmpeg failed.
  void finish();

 private:
  std::string path_, tmp_;
  int fd_ = -1;
  int pid_ = -1;
};

}  // namespace petgen
