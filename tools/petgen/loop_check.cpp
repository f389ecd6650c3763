// The committed sleep-loop sheets against the committed sleep clips as the VP9 decoder gives them.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "loops.hpp"
#include "png_io.hpp"

extern char** environ;

namespace petgen {

namespace {

// Lossy VP9 (crf 34, 4:2:0 colour) moves edges and colours a little; a wrong crop, a wrong frame,
// a mirrored frame or premultiplied colours move them far more.
// Measured on the committed clips: at most 0.21, 1.72 and 0.08 % (2026-12-16).
constexpr double kMeanAlphaSlack = 0.6;     // mean |alpha difference| over the box, 0..255
constexpr double kMeanColourSlack = 3.5;    // mean |premultiplied colour difference| per channel
constexpr double kMaskSlack = 0.003;        // pixels on a different side of half opacity / opaque ones
constexpr int kOutsideAlpha = 24;           // decoded alpha allowed outside the box (ringing)

// The clip's frames, straight RGBA, one after the other from ffmpeg's VP9 decoder that keeps alpha.
class ClipFrames {
 public:
  // Spawns ffmpeg with libvpx-vp9 named explicitly as the decoder, writing raw frames to its
  // standard output, with standard input from /dev/null. size_ is one frame's bytes; e.g. 100x80
  // gives 32000.
  ClipFrames(const std::string& path, int width, int height) : size_(static_cast<size_t>(width) * height * 4) {
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin", "-threads", "1", "-c:v", "libvpx-vp9", "-i", path,
                                     "-f", "rawvideo", "-pix_fmt", "rgba", "-"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The pipe ends are close-on-exec, so the child keeps only the dup on standard output.
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, "ffmpeg", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its write end, or read would never see end of file after ffmpeg exits.
    close(pipefd[1]);
    if (rc != 0) {
      close(pipefd[0]);
      throw std::runtime_error("cannot start ffmpeg");
    }
    pid_ = pid;
    fd_ = pipefd[0];
  }
  ~ClipFrames() {
    // Closing the read end before waiting lets an ffmpeg that is still writing fail on the broken
    // pipe instead of blocking forever.
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0) {
      int st;
      waitpid(pid_, &st, 0);
    }
  }
  ClipFrames(const ClipFrames&) = delete;
  ClipFrames& operator=(const ClipFrames&) = delete;

  // The next frame; false at the end of the clip.
  bool next(std::vector<uint8_t>& frame) {
    frame.resize(size_);
    size_t got = 0;
    while (got < size_) {
      ssize_t n = read(fd_, frame.data() + got, size_ - got);
      if (n < 0 && errno == EINTR) continue;
      // End of file or a read error ends the current frame.
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // A clean end falls exactly between frames; a partial frame throws, so a truncated decode is
    // an error rather than a short clip.
    if (got != 0 && got != size_) throw std::runtime_error("a frame cut short");
    return got == size_;
  }

 private:
  size_t size_;
  int fd_ = -1;
  int pid_ = -1;
};

std::vector<uint8_t> read_bytes(const std::string& path, bool& ok) {
  std::ifstream f(path, std::ios::binary);
  ok = static_cast<bool>(f);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::string fixed(double v) {
  std::ostringstream o;
  o.precision(2);
  o << std::fixed << v;
  return o.str();
}

// Rounds c * a / 255 to the nearest integer; e.g. c 200 and a 128 give (25600 + 127) / 255 = 100.
int premultiplied(int c, int a) { return (c * a + 127) / 255; }

struct Difference {
  double alpha = 0, colour = 0, mask = 0;
};

// Sheet frame (straight RGBA at `left`, `top` of the sheet) against the clip frame's box.
Difference compare(const RgbaImage& sheet, int left, int top, const std::vector<uint8_t>& clip, int clip_width,
                   const LoopBox& box) {
  // Colours are compared premultiplied, so colour differences in nearly transparent pixels count
  // little.
  double alpha = 0, colour = 0;
  long opaque = 0, mismatched = 0;
  for (int y = 0; y < box.height; ++y) {
    const uint8_t* s = &sheet.pixels[(static_cast<size_t>(top + y) * sheet.width + left) * 4];
    const uint8_t* c = &clip[(static_cast<size_t>(box.y + y) * clip_width + box.x) * 4];
    for (int x = 0; x < box.width; ++x, s += 4, c += 4) {
      alpha += std::abs(s[3] - c[3]);
      for (int k = 0; k < 3; ++k) colour += std::abs(premultiplied(s[k], s[3]) - premultiplied(c[k], c[3]));
      // Half opacity splits pixels into opaque or not, and mismatches are counted against the
      // sheet's opaque pixels.
      bool so = s[3] >= 128, co = c[3] >= 128;
      opaque += so;
      mismatched += so != co;
    }
  }
  double pixels = static_cast<double>(box.width) * box.height;
  // A box with no opaque sheet pixel gives mask 1.0, which always exceeds kMaskSlack.
  return {alpha / pixels, colour / (3 * pixels), opaque ? static_cast<double>(mismatched) / opaque : 1.0};
}

}  // namespace

std::vector<std::string> compare_loops_with_clips(const std::string& root) {
  std::vector<std::string> problems;
  for (Pet pet : kPets) {
    const std::string who = pet_figures(pet).prefix + " sleep loop: ";
    // before lets the header checks below skip the rest of this pet when any of them added a
    // problem.
    const size_t before = problems.size();
    const int w = kClipWidth, h = clip_height(pet, Clip::Sleep);
    bool ok = false;
    std::vector<uint8_t> text = read_bytes(root + "/ui/loops/" + loop_json_file(pet), ok);
    if (!ok) {
      problems.push_back(who + loop_json_file(pet) + " missing");
      continue;
    }
    // The generator writes one fixed form; anything else is not what it wrote.
    static const std::regex form(
        R"(\{"clip": \[(\d+), (\d+)\], "box": \[(\d+), (\d+), (\d+), (\d+)\], "frames": (\d+), "fps": (\d+), "columns": (\d+)\}\n)");
    std::smatch m;
    std::string json(text.begin(), text.end());
    // The pattern demands exact spacing, key order and a trailing newline. Groups 1 to 9 are clip
    // width and height, box x, y, width and height, frames, fps and columns.
    if (!std::regex_match(json, m, form)) {
      problems.push_back(who + "the description is not in the generator's form");
      continue;
    }
    auto at = [&](int i) { return std::stoi(m[i].str()); };
    LoopBox box{at(3), at(4), at(5), at(6)};
    const int frames = at(7), columns = at(9);
    if (at(1) != w || at(2) != h) problems.push_back(who + "clip size " + m[1].str() + "x" + m[2].str());
    if (frames != loop_frames(pet) || at(8) != kLoopFps || columns < 1)
      problems.push_back(who + std::to_string(frames) + " frames at " + m[8].str() + " fps, want " +
                         std::to_string(loop_frames(pet)) + " at " + std::to_string(kLoopFps));
    // The box must have positive size and fit in the clip; x and y cannot be negative because the
    // pattern admits only digits.
    if (box.width <= 0 || box.height <= 0 || box.x + box.width > w || box.y + box.height > h)
      problems.push_back(who + "the box leaves the clip");
    if (problems.size() != before) continue;

    std::vector<uint8_t> png = read_bytes(root + "/ui/loops/" + loop_sheet_file(pet), ok);
    if (!ok) {
      problems.push_back(who + loop_sheet_file(pet) + " missing");
      continue;
    }
    RgbaImage sheet;
    try {
      sheet = decode_png(png);
    } catch (const std::exception& e) {
      problems.push_back(who + e.what());
      continue;
    }
    // Rows round up; e.g. 25 frames in 6 columns need 5 rows.
    const int rows = (frames + columns - 1) / columns;
    if (sheet.width != columns * box.width || sheet.height != rows * box.height) {
      problems.push_back(who + "the sheet is " + std::to_string(sheet.width) + "x" + std::to_string(sheet.height) +
                         ", want " + std::to_string(columns * box.width) + "x" + std::to_string(rows * box.height));
      continue;
    }

    ClipFrames clip(root + "/ui/clips/" + clip_file(pet, Clip::Sleep), w, h);
    std::vector<uint8_t> frame;
    Difference worst;
    int worst_frame = 0, outside = 0, decoded = 0;
    for (int f = 0; clip.next(frame); ++f) {
      ++decoded;
      // Every decoded frame, not only the sampled ones, is scanned for visible alpha outside the
      // box.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          bool inside = x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
          if (!inside && frame[(static_cast<size_t>(y) * w + x) * 4 + 3] > kOutsideAlpha) ++outside;
        }
      // Only every kLoopStep-th clip frame has a sheet frame, up to the loop's frame count. Sheet
      // frame i sits at column i % columns and row i / columns; with a step of 2, clip frame 6
      // maps to sheet frame 3.
      if (f % kLoopStep || f / kLoopStep >= frames) continue;
      const int i = f / kLoopStep;
      Difference d = compare(sheet, (i % columns) * box.width, (i / columns) * box.height, frame, w, box);
      // worst keeps each measure's maximum separately, possibly from different frames; worst_frame
      // names the last frame that raised any of them.
      if (d.alpha > worst.alpha || d.colour > worst.colour || d.mask > worst.mask) worst_frame = f;
      worst = {std::max(worst.alpha, d.alpha), std::max(worst.colour, d.colour), std::max(worst.mask, d.mask)};
    }
    // The decoded frame count must equal the clip's frame count.
    if (decoded != clip_frames(pet, Clip::Sleep))
      problems.push_back(who + "the clip decodes to " + std::to_string(decoded) + " frames");
    if (outside) problems.push_back(who + std::to_string(outside) + " visible clip pixels outside the box");
    if (worst.alpha > kMeanAlphaSlack || worst.colour > kMeanColourSlack || worst.mask > kMaskSlack)
      problems.push_back(who + "clip frame " + std::to_string(worst_frame) + " differs from its sheet frame: mean alpha " +
                         fixed(worst.alpha) + ", mean colour " + fixed(worst.colour) + ", half-opacity edge " +
                         fixed(worst.mask * 100) + " %");
    // The worst figures are printed for every pet that reached decoding, whether it passed or not,
    // so they can be set against the slack constants.
    std::printf("petgen: %sworst mean alpha %s, colour %s, edge %s %%\n", who.c_str(), fixed(worst.alpha).c_str(),
                fixed(worst.colour).c_str(), fixed(worst.mask * 100).c_str());
  }
  return problems;
}

}  // namespace petgen
