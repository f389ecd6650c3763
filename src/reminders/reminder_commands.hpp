#pragma once
// The page commands of the reminders and health nudges: adding, removing, switching and previewing
// reminders, the health settings, a nudge on demand, and the card's "Done".

#include <cstdint>
#include <string>

#include "app/command_table.hpp"

namespace wimbler {

inline constexpr const char* kRingNowDefaultMessage = "This is what a reminder looks like \U0001F43E";
inline constexpr std::uint32_t kHealthIntervalMin = 15;
inline constexpr std::uint32_t kHealthIntervalMax = 180;

// The new reminder's JSON object, or "Type a message first." / "That time has already passed.".
CommandResult add_reminder(App& app, AppState& state, const std::string& message, std::int64_t fire_at,
                           const std::string& repeat);
void remove_reminder(App& app, AppState& state, const std::string& id);
void toggle_reminder(App& app, AppState& state, const std::string& id, bool enabled);
void ring_now(App& app, const std::string& message);
void set_health(App& app, AppState& state, bool enabled, std::uint32_t interval);
void nudge_now(App& app);

CommandList reminder_commands();

}  // namespace wimbler
