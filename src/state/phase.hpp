#pragma once
// The pet's phase as the native side keeps it. The pet page reports phases by name; the names are
// used only at that boundary and in the log.

#include <array>
#include <optional>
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

}  // namespace wimbler
