// Rendering whole clips: every frame drawn once, then encoded, masked or laid out on a sheet.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pets.hpp"

namespace petgen {

struct ClipJob {
  Pet pet;
  Clip clip;
};
std::vector<ClipJob> all_clips();  // longest first
std::string job_name(const ClipJob& j);  // "golden_intro"

struct RenderOptions {
  std::string clip_path;   // encode to this file when set
  std::string sheet_path;  // write a contact sheet when set
  bool masks = true;
};
// Returns the clip's masks (frames × 648 bytes).
std::vector<uint8_t> render_clip(const ClipJob& job, const RenderOptions& opt);

// Runs fn over the jobs on `workers` threads; returns the first error text, empty on success.
std::string run_jobs(const std::vector<ClipJob>& jobs, int workers, const std::function<void(const ClipJob&)>& fn);
int default_workers();

}  // namespace petgen
