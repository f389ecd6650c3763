// petgen: draws the three pets' clips, masks, sounds and icons, and checks the committed ones.
//
//   petgen assets  [--root DIR] [--jobs N] [--only NAME]   clips (ffmpeg), masks, loops, sounds, icons
//   petgen masks   [--root DIR] [--jobs N]                 masks, sleep loops and sounds (no encoding)
//   petgen sheets  --out DIR [--jobs N] [--only NAME]      one contact sheet per clip
//   petgen verify  [--root DIR] [--jobs N]                 regenerated masks, loops, sounds == committed
//   petgen check   [--root DIR]                            committed masks fit the page's figures
//   petgen loops   [--root DIR]                            committed sleep loops match the decoded clips
//   petgen manifest                                        the clips' sizes, frames and keyframes
//   petgen frame   --only NAME --at F --out FILE.png       one frame at full size, half dark, half light
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <cairo.h>

#include "checks.hpp"
#include "choreo.hpp"
#include "raster.hpp"
#include "icons.hpp"
#include "loops.hpp"
#include "pets.hpp"
#include "render.hpp"
#include "sfx.hpp"

using namespace petgen;
namespace fs = std::filesystem;

namespace {

// Parsed command line: command is the first argument; only collects every --only value, each
// matched as a substring of job names; jobs 0 means the default worker count; at is the frame
// index used by the frame command.
struct Args {
  std::string command;
  std::string root = ".";
  std::string out;
  std::vector<std::string> only;
  int jobs = 0;
  int at = 0;
};

// Exit code 2 marks a usage error, distinct from 1 for a run that failed.
int usage() {
  std::cerr << "usage: petgen assets|masks|sheets|verify|check|loops|manifest [--root DIR] [--out DIR] [--jobs N] [--only NAME]\n";
  return 2;
}

// Writes to a .tmp sibling and renames it over the target, so the target is replaced only after
// the whole content has been written.
void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream closes at the end of this block, before the rename.
    if (!f) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

// With no --only, every clip is selected. Otherwise a clip is kept if its name contains any of the
// given strings, and the break keeps it from being added twice when several strings match.
std::vector<ClipJob> selected(const Args& a) {
  std::vector<ClipJob> jobs;
  for (const ClipJob& j : all_clips()) {
    if (a.only.empty()) {
      jobs.push_back(j);
      continue;
    }
    for (const auto& o : a.only)
      if (job_name(j).find(o) != std::string::npos) {
        jobs.push_back(j);
        break;
      }
  }
  return jobs;
}

// Prints each problem to stderr and returns 1 if there were any; otherwise it prints one ok line
// and returns 0.
int report(const std::vector<std::string>& problems, const char* what) {
  for (const auto& p : problems) std::cerr << "petgen: " << p << "\n";
  if (!problems.empty()) {
    std::cerr << "petgen: " << problems.size() << " problem(s) in " << what << "\n";
    return 1;
  }
  std::cout << "petgen: " << what << " ok\n";
  return 0;
}

// With encode true (assets) it also writes clips and icons; with false (masks) it writes masks,
// sleep loops and sounds only. Per-clip work runs across workers, and sounds and icons are written
// afterwards on this thread, only if no job reported an error.
int produce(const Args& a, bool encode) {
  fs::path root = a.root;
  fs::create_directories(root / "ui/masks");
  fs::create_directories(root / "ui/sfx");
  fs::create_directories(root / "ui/loops");
  if (encode) {
    fs::create_directories(root / "ui/clips");
    fs::create_directories(root / "icons");
  }
  // A --jobs value of zero or less falls back to default_workers.
  int workers = a.jobs > 0 ? a.jobs : default_workers();
  std::string err = run_jobs(selected(a), workers, [&](const ClipJob& job) {
    RenderOptions opt;
    // clip_path is set only when encoding; otherwise it is left at its default.
    if (encode) opt.clip_path = (root / "ui/clips" / clip_file(job.pet, job.clip)).string();
    write_file(root / "ui/masks" / mask_file(job.pet, job.clip), render_clip(job, opt));
    // The sleep clip's job also renders that pet's loop sheet and writes its PNG and JSON.
    if (job.clip == Clip::Sleep) {
      LoopSheet loop = render_sleep_loop(job.pet);
      write_file(root / "ui/loops" / loop_sheet_file(job.pet), loop.png);
      write_file(root / "ui/loops" / loop_json_file(job.pet), std::vector<uint8_t>(loop.json.begin(), loop.json.end()));
    }
    std::printf("petgen: %s\n", job_name(job).c_str());
    // Flushing after each line makes progress from parallel jobs appear as each job finishes.
    std::fflush(stdout);
  });
  if (!err.empty()) {
    std::cerr << "petgen: " << err << "\n";
    return 1;
  }
  for (const Sound& s : sounds()) write_file(root / "ui/sfx" / s.file, synth_wav(s));
  if (encode) write_icons((root / "icons").string());
  return 0;
}

// Renders one contact sheet per selected clip into --out with masks turned off; a missing --out is
// a usage error.
int sheets(const Args& a) {
  if (a.out.empty()) return usage();
  fs::create_directories(a.out);
  int workers = a.jobs > 0 ? a.jobs : default_workers();
  std::string err = run_jobs(selected(a), workers, [&](const ClipJob& job) {
    RenderOptions opt;
    opt.masks = false;
    opt.sheet_path = (fs::path(a.out) / (job_name(job) + ".png")).string();
    render_clip(job, opt);
  });
  if (!err.empty()) {
    std::cerr << "petgen: " << err << "\n";
    return 1;
  }
  std::cout << "petgen: sheets in " << a.out << "\n";
  return 0;
}

// Draws frame --at of the first selected clip on a transparent canvas, composites it over a
// background that is dark on the left half and light on the right, and saves the result as PNG. An
// empty selection or a missing --out is a usage error.
int one_frame(const Args& a) {
  auto jobs = selected(a);
  if (jobs.empty() || a.out.empty()) return usage();
  const ClipJob& j = jobs.front();
  int w = kClipWidth, h = clip_height(j.pet, j.clip);
  Canvas canvas(w, h);
  cairo_t* cr = canvas.begin();
  draw_frame(cr, j.pet, j.clip, a.at);
  canvas.end();
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* o = cairo_create(out);
  cairo_set_source_rgb(o, 0.13, 0.14, 0.16);
  cairo_rectangle(o, 0, 0, w / 2.0, h);
  cairo_fill(o);
  cairo_set_source_rgb(o, 0.94, 0.94, 0.92);
  cairo_rectangle(o, w / 2.0, 0, w / 2.0, h);
  cairo_fill(o);
  cairo_set_source_surface(o, canvas.surface(), 0, 0);
  cairo_paint(o);
  cairo_destroy(o);
  cairo_surface_write_to_png(out, a.out.c_str());
  cairo_surface_destroy(out);
  return 0;
}

// Prints a JSON array with one object per pet and clip; first decides whether a separating comma
// is needed.
int manifest() {
  std::cout << "[\n";
  bool first = true;
  for (Pet p : kPets)
    for (Clip c : kClips) {
      std::cout << (first ? "" : ",\n") << "  {\"file\": \"" << clip_file(p, c) << "\", \"mask\": \"" << mask_file(p, c)
                << "\", \"width\": " << kClipWidth << ", \"height\": " << clip_height(p, c)
                << ", \"frames\": " << clip_frames(p, c) << ", \"keyframes\": [";
      auto k = clip_keyframes(p, c);
      for (size_t i = 0; i < k.size(); ++i) std::cout << (i ? ", " : "") << k[i];
      std::cout << "]}";
      first = false;
    }
  std::cout << "\n]\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // With SIGPIPE ignored, writing to a closed pipe (e.g. the manifest piped into head) fails as an
  // error instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc < 2) return usage();
  Args a;
  a.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string k = argv[i];
    // Consumes the next argument as the option's value and throws if there is none; std::stoi also
    // throws on a non-number, and either error becomes a usage error below.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error("missing value after " + k);
      return argv[++i];
    };
    try {
      if (k == "--root") a.root = value();
      else if (k == "--out") a.out = value();
      else if (k == "--only") a.only.push_back(value());
      else if (k == "--jobs") a.jobs = std::stoi(value());
      else if (k == "--at") a.at = std::stoi(value());
      else return usage();
    } catch (const std::exception& e) {
      std::cerr << "petgen: " << e.what() << "\n";
      return usage();
    }
  }
  // An exception from any command, such as a write failure or the loop renderer finding an empty
  // clip, prints its message and exits with 1.
  try {
    if (a.command == "assets") return produce(a, true);
    if (a.command == "masks") return produce(a, false);
    if (a.command == "sheets") return sheets(a);
    if (a.command == "verify")
      return report(verify_generated(a.root, a.jobs > 0 ? a.jobs : default_workers()), "masks, sleep loops and sounds");
    if (a.command == "check") return report(check_masks(a.root), "mask figures");
    if (a.command == "loops") return report(compare_loops_with_clips(a.root), "sleep loops");
    if (a.command == "manifest") return manifest();
    if (a.command == "frame") return one_frame(a);
  } catch (const std::exception& e) {
    std::cerr << "petgen: " << e.what() << "\n";
    return 1;
  }
  // An unknown command falls through to the usage message.
  return usage();
}
