#pragma once
// The health nudges: six short prompts rung on demand as health reminders, taken in turn.

#include <array>
#include <string_view>

namespace wimbler {

struct HealthNudge {
  std::string_view emoji;
  std::string_view text;
};

inline constexpr std::array<HealthNudge, 6> HEALTH_NUDGES{{
    {"\U0001F9D8", "Stand up and stretch. Thirty seconds is plenty."},
    {"\U0001F440", "Look at something far away for twenty seconds. Your eyes will thank you."},
    {"\U0001F4A7", "Sip some water."},
    {"\U0001F9CD", "Shoulders down, chin up. Fix your posture."},
    {"\U0001F32C\uFE0F", "Take three slow breaths. In through the nose."},
    {"\U0001F6B6", "Walk to the window and back."},
}};

}  // namespace wimbler
