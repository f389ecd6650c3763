#pragma once
// The pet's phase as the native side keeps it. The pet page reports phases by name and the native
// side keeps what it was told: one of the eleven known phases, or any other name as its text, which
// is shown and logged like the others and otherwise acted on by nobody.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace wimbler {

enum class Phase { Off, Intro, Sleep, StareIn, GuardBark, Flip, StareOut, Exit, RunIn, Run, Pounce };

inline constexpr std::array<std::string_view, 11> kPhaseNames{
    "off", "intro", "sleep", "stareIn", "guardBark", "flip", "stareOut", "exit", "runIn", "run", "pounce"};

constexpr std::string_view phase_name(Phase phase) { return kPhaseNames[static_cast<std::size_t>(phase)]; }

// The phase of an exact, case-sensitive name; nothing for any other text.
constexpr std::optional<Phase> parse_phase(std::string_view name) {
  for (std::size_t i = 0; i < kPhaseNames.size(); ++i) {
    if (kPhaseNames[i] == name) return static_cast<Phase>(i);
  }
  return std::nullopt;
}

// A reported phase: a known one, or another name kept verbatim. Compares equal to a `Phase` only when
// it is that known phase, so that a name the native side does not know matches none of them.
class PetPhase {
 public:
  PetPhase(Phase known = Phase::Off) : known_(known) {}  // NOLINT(google-explicit-constructor)
  static PetPhase from_name(std::string_view name) {
    if (auto known = parse_phase(name)) return PetPhase(*known);
    PetPhase other;
    other.known_.reset();
    other.other_name_ = std::string(name);
    return other;
  }

  // The known phase; nothing for a name outside them.
  const std::optional<Phase>& known() const { return known_; }
  // The name as the page reported it.
  std::string_view name() const { return known_ ? phase_name(*known_) : std::string_view(other_name_); }

  bool operator==(Phase phase) const { return known_ == phase; }
  bool operator==(const PetPhase& other) const = default;

 private:
  std::optional<Phase> known_;
  std::string other_name_;  // only for a name outside the known phases
};

inline std::string_view phase_name(const PetPhase& phase) { return phase.name(); }

}  // namespace wimbler
