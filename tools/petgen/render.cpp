/*
 * Renders every pet-and-clip pair frame by frame on one reused canvas, feeding each frame to
 * whichever outputs are enabled: a mask array, an encoder, and a contact sheet of sampled
 * thumbnails. all_clips orders jobs by estimated cost, and run_jobs hands them to worker threads
 * through a shared counter, so the costliest jobs start first.
 */
#include "render.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cairo.h>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "choreo.hpp"
#include "encoder.hpp"
#include "raster.hpp"

namespace petgen {

std::vector<ClipJob> all_clips() {
  std::vector<ClipJob> jobs;
  for (Pet p : kPets)
    for (Clip c : kClips) jobs.push_back({p, c});
  // Cost is frames × height, largest first; the stable sort keeps pet-then-clip order among equal
  // costs.
  std::stable_sort(jobs.begin(), jobs.end(), [](const ClipJob& a, const ClipJob& b) {
    return clip_frames(a.pet, a.clip) * clip_height(a.pet, a.clip) > clip_frames(b.pet, b.clip) * clip_height(b.pet, b.clip);
  });
  return jobs;
}

std::string job_name(const ClipJob& j) { return pet_figures(j.pet).prefix + "_" + clip_name(j.clip); }

namespace {

class Sheet {
 public:
  Sheet(const ClipJob& job, int frames, int w, int h) : frames_(frames) {
    // Samples every step-th frame, giving about 30 thumbnails, and count_ adds the last frame when
    // it is not a multiple of step, matching wants(). Example: 65 frames gives step 3, frames
    // 0..63 (22 of them) plus frame 64, so 23.
    step_ = std::max(1, static_cast<int>(std::ceil(frames / 30.0)));
    count_ = (frames + step_ - 1) / step_ + ((frames - 1) % step_ ? 1 : 0);
    scale_ = 300.0 / w;
    tw_ = static_cast<int>(w * scale_);
    th_ = static_cast<int>(h * scale_);
    rows_ = (count_ + cols_ - 1) / cols_;
    // Cells are 300 pixels wide with an 18-pixel label strip below each, and a 30-pixel band on
    // top holds the title. rows_ uses cols_ = 6 from its member initialiser.
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cols_ * tw_, rows_ * (th_ + 18) + 30);
    cr_ = cairo_create(surface_);
    cairo_set_source_rgb(cr_, 0.5, 0.5, 0.5);
    cairo_paint(cr_);
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr_, 18);
    cairo_move_to(cr_, 8, 22);
    std::string title = job_name(job) + "  " + std::to_string(w) + "x" + std::to_string(h) + "  " +
                        std::to_string(frames) + " frames, every " + std::to_string(step_);
    cairo_show_text(cr_, title.c_str());
  }
  ~Sheet() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  bool wants(int f) const { return f % step_ == 0 || f == frames_ - 1; }
  void add(int f, cairo_surface_t* frame) {
    // Cells fill left to right, six per row, in call order rather than by frame number.
    int i = added_++;
    int x = (i % cols_) * tw_, y = 30 + (i / cols_) * (th_ + 18);
    // Half dark, half light behind the pet, to show fringes on both.
    cairo_rectangle(cr_, x, y, tw_ / 2.0, th_);
    cairo_set_source_rgb(cr_, 0.13, 0.14, 0.16);
    cairo_fill(cr_);
    cairo_rectangle(cr_, x + tw_ / 2.0, y, tw_ / 2.0, th_);
    cairo_set_source_rgb(cr_, 0.94, 0.94, 0.92);
    cairo_fill(cr_);
    cairo_save(cr_);
    cairo_translate(cr_, x, y);
    cairo_scale(cr_, scale_, scale_);
    cairo_set_source_surface(cr_, frame, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_set_source_rgb(cr_, 1, 1, 0.6);
    cairo_set_font_size(cr_, 13);
    cairo_move_to(cr_, x + 4, y + th_ + 14);
    cairo_show_text(cr_, ("f" + std::to_string(f)).c_str());
  }
  void save(const std::string& path) { cairo_surface_write_to_png(surface_, path.c_str()); }

 private:
  int frames_, step_, count_, cols_ = 6, rows_, tw_, th_, added_ = 0;
  double scale_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

}  // namespace

std::vector<uint8_t> render_clip(const ClipJob& job, const RenderOptions& opt) {
  int w = kClipWidth, h = clip_height(job.pet, job.clip), n = clip_frames(job.pet, job.clip);
  Canvas canvas(w, h);
  std::vector<uint8_t> masks(opt.masks ? static_cast<size_t>(n) * kMaskBytes : 0);
  std::unique_ptr<Encoder> enc;
  if (!opt.clip_path.empty()) enc = std::make_unique<Encoder>(opt.clip_path, w, h, clip_keyframes(job.pet, job.clip));
  std::unique_ptr<Sheet> sheet;
  if (!opt.sheet_path.empty()) sheet = std::make_unique<Sheet>(job, n, w, h);
  std::vector<uint8_t> bgra;
  for (int f = 0; f < n; ++f) {
    cairo_t* cr = canvas.begin();
    draw_frame(cr, job.pet, job.clip, f);
    canvas.end();
    // masks is empty when opt.masks is off, so this write must stay guarded; each frame owns 648
    // bytes at f × kMaskBytes.
    if (opt.masks) canvas.mask(&masks[static_cast<size_t>(f) * kMaskBytes]);
    if (enc) {
      canvas.straight_bgra(bgra, edge_color(job.pet));
      enc->frame(bgra);
    }
    if (sheet && sheet->wants(f)) sheet->add(f, canvas.surface());
  }
  // The encoder is finished only after all n frames have been sent.
  if (enc) enc->finish();
  if (sheet) sheet->save(opt.sheet_path);
  return masks;
}

int default_workers() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts only the CPUs this process may run on; hardware_concurrency can report 0, hence the
  // floor of 1.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::string run_jobs(const std::vector<ClipJob>& jobs, int workers, const std::function<void(const ClipJob&)>& fn) {
  std::atomic<size_t> next{0};
  std::mutex mu;
  std::string error;
  auto work = [&] {
    for (;;) {
      // The atomic counter gives each index to exactly one thread, without locking.
      size_t i = next++;
      if (i >= jobs.size()) return;
      {
        std::lock_guard<std::mutex> lock(mu);
        // Once any job fails, threads take no new jobs; jobs already running still finish.
        if (!error.empty()) return;
      }
      try {
        fn(jobs[i]);
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(mu);
        // Only the first error is kept, prefixed with the job's name.
        if (error.empty()) error = job_name(jobs[i]) + ": " + e.what();
      }
    }
  };
  std::vector<std::thread> threads;
  // Zero or negative workers still runs one thread.
  for (int i = 0; i < std::max(1, workers); ++i) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  return error;
}

}  // namespace petgen
