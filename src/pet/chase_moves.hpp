#pragma once
// The chase as the pet window lives it: the window runs to the point beside the tab, rises so that
// the paw comes down on it, falls back and runs home, each move in 16 ms steps computed from the
// elapsed time. The page says when to move (run_onset when the pet steps off, pounce_cue at the
// pounce's key frames). Every move carries its chase id and its own move number and checks both at
// every step, so a newer chase or a newer move ends an older move silently at its next step.

#include <coroutine>
#include <cstdint>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "platform/runtime.hpp"
#include "state/runtime_records.hpp"

namespace wimbler {

enum class Easing : std::uint8_t { linear = 0, ease_out = 1, ease_in = 2 };

// The eased fraction for an elapsed fraction t in 0..1.
double ease(Easing easing, double t);

inline constexpr platform::Duration kMoveTick{16};
inline constexpr double kJumpAtMost = 0.02;    // moves this short or shorter are a jump
inline constexpr double kShortestRise = 0.12;  // rises and falls last at least this long

// Moves the pet window to target over `secs`; resumes with true when it got there, false when it
// stopped (no window, an unreadable position, or no longer the current chase or move). `move_no`
// is the move's number when it was taken as it was asked for (0: taken when the move starts).
class PetWindowMove {
 public:
  struct Shared;
  PetWindowMove(App& app, std::uint64_t chase_id, Point target, double secs, Easing easing, std::uint64_t move_no = 0);
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle);
  bool await_resume() const noexcept;

 private:
  std::shared_ptr<Shared> shared_;
};
inline PetWindowMove move_pet_window(App& app, std::uint64_t chase_id, Point target, double secs, Easing easing) {
  return {app, chase_id, target, secs, easing};
}

// The page's commands. run_onset: the pet steps off; pounce_cue: "takeoff", "hit", "landing", "end".
void run_onset(App& app, const std::string& reason);
void pounce_cue(App& app, const std::string& name, double dur);

// The moves' tasks; each starts on a runtime worker and owns copies of what it needs.
void spawn_pounce_task(App& app, std::uint64_t chase_id, Point run_point, double run_secs);
void spawn_walk_to_target_task(App& app, std::uint64_t chase_id, Point pounce_point, double dur);
void spawn_landing_task(App& app, ChasePlan plan, double dur);
void spawn_end_chase_task(App& app, std::uint64_t chase_id, Point home, double run_secs);

// Sends the pet home: the next run onset runs the window back to where the chase began.
void run_home(App& app, const ChasePlan& plan);

// "(x,y)": the pet window's logical position in whole pixels, or "(?,?)".
std::string pet_window_position_text(App& app);

}  // namespace wimbler
