// The three pets' fixed figures: clip sizes and frame counts, cue frames, boxes and reach points.
// The pet page and the native chase rely on these; the checks compare them with the drawn masks.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace petgen {

constexpr int kClipWidth = 1290;
constexpr int kFps = 24;

enum class Pet { Dog, Cat, Bird };
constexpr std::array<Pet, 3> kPets = {Pet::Dog, Pet::Cat, Pet::Bird};

enum class Clip { Intro, Sleep, Exit, StareIn, StareOut, GuardBark, Flip, RunIn, Run, Pounce };
constexpr std::array<Clip, 10> kClips = {Clip::Intro,    Clip::Sleep,     Clip::Exit, Clip::StareIn,
                                         Clip::StareOut, Clip::GuardBark, Clip::Flip, Clip::RunIn,
                                         Clip::Run,      Clip::Pounce};

struct Box {
  double x0, x1, y0, y1;
};
struct ExitCue {
  double limit;  // intro time limit in seconds
  double start;  // exit start time in seconds; negative: none (fade instead)
};
struct PounceCues {
  int takeoff, hit, drop, landing, end;
};

struct PetFigures {
  Pet pet;
  std::string prefix;
  int bark_open, bark_close;
  int flip_cue, flip_end, takeoff, landing;
  Box sleep_box;
  std::array<ExitCue, 4> exit_cue;
  int run_onset;
  double run_rate;
  PounceCues pounce;
  double mirror_axis;  // u
  double reach_u, reach_v;
  double run_speed;  // window widths per second
};

const PetFigures& pet_figures(Pet pet);
std::string clip_name(Clip clip);
int clip_height(Pet pet, Clip clip);
int clip_frames(Pet pet, Clip clip);
// Frames that must be keyframes: every frame the page seeks to, plus one each second.
std::vector<int> clip_keyframes(Pet pet, Clip clip);
std::string clip_file(Pet pet, Clip clip);  // "golden_intro.webm"
std::string mask_file(Pet pet, Clip clip);  // "alpha_golden_intro.bin"

}  // namespace petgen
