/*
 * Checks committed assets in two ways. verify_generated re-renders each job from all_clips through
 * run_jobs, including the sleep loop's sheet and JSON, and synthesises each sound. It then
 * compares the bytes with the files under root and reports missing files or the first differing
 * byte. check_masks reads each pet's mask files and tests geometric rules on them: the reach point
 * at the pounce hit, the head top on standing frames, the sleep box, the mirror axis and the size
 * of loop joins. Both collect readable problem strings rather than stopping at the first.
 */
#include "checks.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>

#include "choreo.hpp"
#include "loops.hpp"
#include "mask_rules.hpp"
#include "raster.hpp"
#include "render.hpp"
#include "sfx.hpp"

namespace petgen {

namespace {

// ok reports only whether the file opened; a stream that failed to open yields an empty vector.
std::vector<uint8_t> read_file(const std::string& path, bool& ok) {
  std::ifstream f(path, std::ios::binary);
  ok = static_cast<bool>(f);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Fixed notation with three digits after the point, e.g. 0.5 becomes 0.500.
std::string fmt2(double v) {
  std::ostringstream o;
  o.precision(3);
  o << std::fixed << v;
  return o.str();
}

// First differing byte, for the report.
std::string first_diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t unit) {
  // A size mismatch is reported instead of a byte position.
  if (a.size() != b.size()) return "size " + std::to_string(b.size()) + " instead of " + std::to_string(a.size());
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return "first difference at byte " + std::to_string(i) + (unit ? " (frame " + std::to_string(i / unit) + ")" : "");
  // Equal vectors give an empty string; callers use this only after finding a difference.
  return "";
}

int cells_differing(const uint8_t* a, const uint8_t* b) {
  int n = 0;
  // XOR leaves one set bit per differing cell, and popcount sums those bits over one frame's
  // kMaskBytes bytes.
  for (int i = 0; i < kMaskBytes; ++i) n += __builtin_popcount(static_cast<unsigned>(a[i] ^ b[i]));
  return n;
}

}  // namespace

std::vector<std::string> verify_generated(const std::string& root, int workers) {
  std::vector<std::string> problems;
  std::mutex mu;
  // The job lambda can run on several workers at once. Rendering and reading happen outside the
  // lock, and only the appends to problems are serialised by mu.
  std::string err = run_jobs(all_clips(), workers, [&](const ClipJob& job) {
    RenderOptions opt;
    std::vector<uint8_t> fresh = render_clip(job, opt);
    std::optional<LoopSheet> loop;
    // Only the sleep clip also yields a loop sheet and description to compare.
    if (job.clip == Clip::Sleep) loop = render_sleep_loop(job.pet);
    bool ok;
    std::string path = root + "/ui/masks/" + mask_file(job.pet, job.clip);
    std::vector<uint8_t> committed = read_file(path, ok);
    std::lock_guard<std::mutex> lock(mu);
    if (!ok) problems.push_back(path + ": missing");
    else if (fresh != committed) problems.push_back(path + ": differs from the drawn frames, " + first_diff(committed, fresh, kMaskBytes));
    if (!loop) return;
    // The loop JSON is text; it is copied into bytes so both loop files compare through the same
    // pair of name and byte-vector pointer.
    const std::vector<uint8_t> json(loop->json.begin(), loop->json.end());
    for (const auto& [file, bytes] : {std::pair{loop_sheet_file(job.pet), static_cast<const std::vector<uint8_t>*>(&loop->png)}, std::pair{loop_json_file(job.pet), &json}}) {
      std::string loop_path = root + "/ui/loops/" + file;
      std::vector<uint8_t> stored = read_file(loop_path, ok);
      if (!ok) problems.push_back(loop_path + ": missing");
      else if (stored != *bytes) problems.push_back(loop_path + ": differs from the drawn frames, " + first_diff(stored, *bytes, 0));
    }
  });
  // A failure reported by run_jobs itself becomes one more problem.
  if (!err.empty()) problems.push_back(err);
  // Sounds are checked one by one after all clip jobs have returned.
  for (const Sound& s : sounds()) {
    bool ok;
    std::string path = root + "/ui/sfx/" + s.file;
    std::vector<uint8_t> committed = read_file(path, ok);
    std::vector<uint8_t> fresh = synth_wav(s);
    if (!ok) problems.push_back(path + ": missing");
    else if (fresh != committed) problems.push_back(path + ": differs from the synthesised sound, " + first_diff(committed, fresh, 0));
  }
  return problems;
}

std::vector<std::string> check_masks(const std::string& root) {
  std::vector<std::string> problems;
  for (Pet pet : kPets) {
    const PetFigures& fig = pet_figures(pet);
    std::vector<std::vector<uint8_t>> masks;
    for (Clip clip : kClips) {
      bool ok;
      std::string path = root + "/ui/masks/" + mask_file(pet, clip);
      auto m = read_file(path, ok);
      // The division truncates; the remainder test below catches sizes that are not a whole number
      // of frames.
      size_t frames = m.size() / kMaskBytes;
      if (!ok) problems.push_back(path + ": missing");
      else if (frames != static_cast<size_t>(clip_frames(pet, clip)) || m.size() % kMaskBytes)
        problems.push_back(path + ": " + std::to_string(m.size()) + " bytes, want " + std::to_string(clip_frames(pet, clip)) + " frames");
      // Missing or wrong-sized files are still stored, so masks stays indexed by the clip's enum
      // value. This relies on kClips listing the clips in enum order.
      masks.push_back(std::move(m));
    }
    auto grid = [&](Clip c, int f) -> const uint8_t* {
      const auto& m = masks[static_cast<size_t>(c)];
      // Returns null unless frame f lies wholly inside the file; e.g. f = 3 needs at least 4 *
      // kMaskBytes bytes. Every rule below skips null frames.
      if (static_cast<size_t>(f + 1) * kMaskBytes > m.size()) return nullptr;
      return m.data() + static_cast<size_t>(f) * kMaskBytes;
    };
    std::string who = fig.prefix + ": ";

    // The front paw (the bill for the pelican) is at the reach point when the pounce hits.
    if (const uint8_t* g = grid(Clip::Pounce, fig.pounce.hit)) {
      // Converts the reach point from fractions of the mask width and height to whole cells,
      // truncating.
      int x = static_cast<int>(fig.reach_u * kMaskCols), y = static_cast<int>(fig.reach_v * kMaskRows);
      if (!mask_bit(g, x, y)) problems.push_back(who + "reach point (" + fmt2(fig.reach_u) + ", " + fmt2(fig.reach_v) + ") is transparent at the pounce's hit frame");
    }

    // The head-top rule finds the head on every standing frame.
    for (Clip clip : kClips) {
      int n = clip_frames(pet, clip), h = clip_height(pet, clip);
      for (int f = 0; f < n; ++f) {
        FrameMarks mk = frame_marks(pet, clip, f);
        const uint8_t* g = grid(clip, f);
        // Only standing frames that have mask data are tested.
        if (!mk.standing || !g) continue;
        auto top = mask_head_top(g);
        // cw and ch are the size of one mask cell in clip pixels, used as slack for the mask's
        // coarseness.
        double cw = double(kClipWidth) / kMaskCols, ch = double(h) / kMaskRows;
        // The found top passes when it lies within 1.15 head radii plus one cell sideways of the
        // head centre. Vertically it may lie from 1.6 radii plus a cell above the centre down to
        // 0.3 radii below it; e.g. head_r 40 allows 64 units plus a cell above.
        bool inside = top && std::fabs(top->u * kClipWidth - mk.head.x) <= mk.head_r * 1.15 + cw &&
                      top->v * h >= mk.head.y - mk.head_r * 1.6 - ch && top->v * h <= mk.head.y + mk.head_r * 0.3;
        if (!inside) {
          problems.push_back(who + clip_name(clip) + " frame " + std::to_string(f) + ": the head top is found at " +
                             (top ? "(" + fmt2(top->u) + ", " + fmt2(top->v) + ")" : std::string("nothing")) +
                             ", the head is at (" + fmt2(mk.head.x / kClipWidth) + ", " + fmt2(mk.head.y / h) + ")");
          // Only the first failing frame of each clip is reported.
          break;
        }
      }
    }

    // The sleep box holds the sleeping body.
    const Box& b = fig.sleep_box;
    for (int f = 0; f < clip_frames(pet, Clip::Sleep); ++f) {
      const uint8_t* g = grid(Clip::Sleep, f);
      if (!g) break;
      int outside = 0, inside = 0;
      double ou0 = 1, ou1 = 0, ov0 = 1, ov1 = 0;
      for (int y = 0; y < kMaskRows; ++y)
        for (int x = 0; x < kMaskCols; ++x) {
          if (!mask_bit(g, x, y)) continue;
          double u = (x + 0.5) / kMaskCols, v = (y + 0.5) / kMaskRows;
          // Half a cell of slack on each side lets a cell whose centre lies just past the box
          // edge, but which overlaps the box, count as inside.
          bool in = u >= b.x0 - 0.5 / kMaskCols && u <= b.x1 + 0.5 / kMaskCols && v >= b.y0 - 0.5 / kMaskRows && v <= b.y1 + 0.5 / kMaskRows;
          (in ? inside : outside)++;
          if (!in) {
            ou0 = std::min(ou0, u), ou1 = std::max(ou1, u), ov0 = std::min(ov0, v), ov1 = std::max(ov1, v);
          }
        }
      // An empty frame fails too, because inside is then 0. Reporting stops at the first bad sleep
      // frame.
      if (outside > 0 || inside == 0) {
        problems.push_back(who + "sleep frame " + std::to_string(f) + ": " + std::to_string(outside) +
                           " opaque cells outside the sleep box, within u " + fmt2(ou0) + "-" + fmt2(ou1) + ", v " + fmt2(ov0) + "-" + fmt2(ov1));
        break;
      }
    }

    // The mirror axis is the centre of the standing body (the opaque cells' mean column).
    if (const uint8_t* g = grid(Clip::GuardBark, 12)) {
      double sum = 0;
      int count = 0;
      for (int y = 0; y < kMaskRows; ++y)
        for (int x = 0; x < kMaskCols; ++x)
          if (mask_bit(g, x, y)) {
            sum += (x + 0.5) / kMaskCols;
            ++count;
          }
      // An empty frame gives a centre of 0, which fails unless the mirror axis lies within 0.025
      // of 0.
      double centre = count ? sum / count : 0;
      if (std::fabs(centre - fig.mirror_axis) > 0.025)
        problems.push_back(who + "the standing body's centre is at u " + fmt2(centre) + ", the mirror axis at " + fmt2(fig.mirror_axis));
    }

    // Loop joins and cuts between clips of the same height do not jump: across the join the mask
    // changes no more than between two neighbouring frames of the clip that follows it.
    struct Join {
      Clip a;
      int fa;
      Clip b;
      int fb;
      bool exact;
    };
    // The largest cell change between any two neighbouring frames of clip c, the measure of its
    // normal motion.
    auto motion = [&](Clip c) {
      int most = 0;
      for (int f = 0; f + 1 < clip_frames(pet, c); ++f)
        if (const uint8_t* g0 = grid(c, f); g0 && grid(c, f + 1)) most = std::max(most, cells_differing(g0, grid(c, f + 1)));
      return most;
    };
    int last_sleep = clip_frames(pet, Clip::Sleep) - 1;
    // GuardBark frames 12 and 108 must match exactly. The other joins wrap a loop or lead into the
    // next clip.
    std::vector<Join> joins = {{Clip::GuardBark, 12, Clip::GuardBark, 108, true},
                               {Clip::Sleep, last_sleep, Clip::Sleep, 0, false},
                               {Clip::Intro, clip_frames(pet, Clip::Intro) - 1, Clip::Sleep, 0, false},
                               {Clip::RunIn, clip_frames(pet, Clip::RunIn) - 1, Clip::Run, 0, false},
                               {Clip::Run, clip_frames(pet, Clip::Run) - 1, Clip::Run, 0, false}};
    for (const Join& j : joins) {
      const uint8_t* ga = grid(j.a, j.fa);
      const uint8_t* gb = grid(j.b, j.fb);
      if (!ga || !gb) continue;
      int d = cells_differing(ga, gb);
      // An inexact join may differ by 5/4 of the following clip's largest frame-to-frame change,
      // and by at least 2 cells. With integer division, motion 10 allows 12.
      int tolerance = j.exact ? 0 : std::max(2, motion(j.b) * 5 / 4);
      if (d > tolerance)
        problems.push_back(who + clip_name(j.a) + " frame " + std::to_string(j.fa) + " and " + clip_name(j.b) + " frame " +
                           std::to_string(j.fb) + " differ in " + std::to_string(d) + " cells");
    }
  }
  return problems;
}

}  // namespace petgen
