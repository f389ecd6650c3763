/*
 * Holds each pet's fixed figures and derives clip names, pixel heights, frame counts, keyframe
 * lists and file names from the Pet and Clip enums. Every lookup is a switch with a fallback after
 * it for values outside the enums. clip_keyframes combines clip_frames with the figures to place
 * its keyframes.
 */
#include "pets.hpp"

#include <algorithm>
#include <cmath>

namespace petgen {

// Each table is a function-local static, built once and returned by reference, so callers may keep
// the reference. The aggregate order follows PetFigures: for the dog, 23 and 41 are bark_open and
// bark_close, {30, 44, 51, 57, 64} are the pounce cues, and 610.0 / 1290 puts the mirror axis at
// pixel 610 of the 1290-wide clip.
const PetFigures& pet_figures(Pet pet) {
  static const PetFigures dog{Pet::Dog, "golden", 23, 41, 18, 100, 42, 65, {0.22, 0.82, 0.49, 0.94},
                           {{{0.9, -1}, {6.6, 3.0}, {7.1, 2.2}, {7.9, 1.25}}}, 18, 1.5, {30, 44, 51, 57, 64},
                           610.0 / 1290, 0.603, 0.038, 0.77};
  static const PetFigures cat{Pet::Cat, "tabby", 42, 58, 24, 106, 48, 60, {0.06, 0.90, 0.48, 0.96},
                           {{{0.3, -1}, {5.8, 2.3}, {7.1, 1.75}, {8.6, 1.0}}}, 18, 1.5, {28, 45, 57, 66, 72},
                           582.0 / 1290, 0.626, 0.034, 0.75};
  static const PetFigures bird{Pet::Bird, "pelican", 36, 80, 24, 110, 41, 56, {0.30, 0.74, 0.54, 1.0},
                            {{{0.3, -1}, {6.3, 2.5}, {7.6, 1.9}, {9.0, 1.2}}}, 12, 2.5, {37, 44, 47, 52, 58},
                            676.0 / 1290, 0.681, 0.035, 0.78};
  switch (pet) {
    case Pet::Dog: return dog;
    case Pet::Cat: return cat;
    case Pet::Bird: return bird;
  }
  // Reached only for a value outside Pet, and falls back to the dog.
  return dog;
}

std::string clip_name(Clip clip) {
  switch (clip) {
    case Clip::Intro: return "intro";
    case Clip::Sleep: return "sleep";
    case Clip::Exit: return "exit";
    case Clip::StareIn: return "stare_in";
    case Clip::StareOut: return "stare_out";
    case Clip::GuardBark: return "guard_bark";
    case Clip::Flip: return "flip";
    case Clip::RunIn: return "run_in";
    case Clip::Run: return "run";
    case Clip::Pounce: return "pounce";
  }
  return "";
}

int clip_height(Pet pet, Clip clip) {
  switch (pet) {
    case Pet::Dog:
      if (clip == Clip::GuardBark || clip == Clip::Flip) return 1170;
      if (clip == Clip::Pounce) return 1050;
      return 720;
    case Pet::Cat:
      if (clip == Clip::Flip) return 1092;
      if (clip == Clip::Pounce) return 1162;
      return 720;
    case Pet::Bird:
      if (clip == Clip::Flip) return 956;
      if (clip == Clip::Pounce) return 1158;
      return 720;
  }
  return 720;
}

int clip_frames(Pet pet, Clip clip) {
  // The arrays below are indexed in Dog, Cat, Bird order, which matches the enum's declared order;
  // for example, Sleep for the cat gives 121.
  int i = static_cast<int>(pet);
  switch (clip) {
    case Clip::Intro: return 243;
    case Clip::Sleep: return std::array{76, 121, 240}[i];
    case Clip::Exit: return std::array{103, 120, 101}[i];
    case Clip::StareIn: return 122;
    case Clip::StareOut: return std::array{122, 121, 121}[i];
    case Clip::GuardBark: return 122;
    case Clip::Flip: return 122;
    case Clip::RunIn: return std::array{70, 54, 84}[i];
    case Clip::Run: return std::array{64, 44, 76}[i];
    case Clip::Pounce: return 122;
  }
  return 0;
}

std::vector<int> clip_keyframes(Pet pet, Clip clip) {
  const PetFigures& s = pet_figures(pet);
  int n = clip_frames(pet, clip);
  std::vector<int> k;
  // One keyframe per second: the dog's 64-frame Run gets frames 0, 24 and 48.
  for (int f = 0; f < n; f += kFps) k.push_back(f);
  // Turns a cue in seconds into the frame or frames around it, and the 1e-9 nudges keep an exact
  // frame single. 2.2 s gives 52.8 and so frames 52 and 53, while 1.25 s gives exactly 30 twice,
  // which the dedup below folds into one.
  auto at_time = [&](double secs) {
    double f = secs * kFps;
    k.push_back(static_cast<int>(std::floor(f + 1e-9)));
    k.push_back(static_cast<int>(std::ceil(f - 1e-9)));
  };
  switch (clip) {
    // Frame 12 is where guard_bark starts leaving the plain alert pose.
    case Clip::GuardBark: k.push_back(12); break;
    case Clip::Flip: k.push_back(s.flip_cue); break;
    // A negative start means the pet fades instead, so it adds no keyframe.
    case Clip::Exit:
      for (const auto& c : s.exit_cue)
        if (c.start >= 0) at_time(c.start);
      break;
    case Clip::Pounce: k.push_back(s.pounce.drop); break;
    default: break;
  }
  // Sort and unique drop duplicate frames, then any cue outside 0..n-1 is removed, so a cue past
  // the clip's end is ignored.
  std::sort(k.begin(), k.end());
  k.erase(std::unique(k.begin(), k.end()), k.end());
  k.erase(std::remove_if(k.begin(), k.end(), [&](int f) { return f < 0 || f >= n; }), k.end());
  return k;
}

std::string clip_file(Pet pet, Clip clip) { return pet_figures(pet).prefix + "_" + clip_name(clip) + ".webm"; }
std::string mask_file(Pet pet, Clip clip) { return "alpha_" + pet_figures(pet).prefix + "_" + clip_name(clip) + ".bin"; }

}  // namespace petgen
