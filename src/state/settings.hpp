#pragma once
// The records kept in settings.json, with their defaults. Fields are declared in the order of their
// JSON keys, which is also the order in which they are written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"

namespace wimbler {

enum class Repeat : std::uint8_t { once = 0, daily = 1, weekdays = 2 };

struct Reminder {
  std::string id;       // 32 lowercase hexadecimal digits of a version-4 UUID
  std::string message;  // the text on the card
  std::int64_t fire_at = 0;
  Repeat repeat = Repeat::once;
  bool enabled = true;
  std::optional<std::int64_t> last_fired;
  bool health = false;
  std::optional<std::string> icon;

  bool operator==(const Reminder&) const = default;
};

struct GuardConfig {
  bool enabled = true;
  std::vector<std::string> presets;
  std::vector<std::string> custom;
  std::uint32_t minutes = 5;
  std::optional<std::uint32_t> seconds;
  std::uint32_t countdown = 15;

  static GuardConfig defaults();
  bool operator==(const GuardConfig&) const = default;
};

struct HealthConfig {
  bool enabled = true;
  std::uint32_t interval = 45;  // minutes
  std::int64_t last_fired = 0;
  std::uint32_t index = 0;

  static HealthConfig defaults(const Clock& clock = system_clock());
  bool operator==(const HealthConfig&) const = default;
};

struct GuardResume {
  double accumulated = 0.0;
  std::int64_t last_seen = 0;
  std::int64_t at = 0;

  bool operator==(const GuardResume&) const = default;
};

struct Settings {
  std::string stats_sid;
  std::int64_t first_launch = 0;
  std::uint32_t pet_count = 0;
  GuardConfig guard;
  HealthConfig health;
  std::vector<Reminder> reminders;
  double size_factor = 0.5;
  bool auto_update = true;
  bool preview_bark_used = false;
  bool preview_welcomed = false;
  std::optional<GuardResume> guard_resume;
  std::optional<std::string> update_announce;
  bool install_sent = false;
  bool tv_hint_done = false;
  std::string pet;
  bool pet_chosen = false;
  bool quitlock_enabled = false;
  std::string quitlock_salt;
  std::string quitlock_hash;

  // A fresh record: a new random "stats_sid" and the clock's current time as "first_launch".
  static Settings defaults(const Clock& clock = system_clock());
  bool operator==(const Settings&) const = default;
};

std::string default_pet();

const char* repeat_name(Repeat repeat);
std::optional<Repeat> repeat_from_name(const std::string& name);

// An element-by-element copy of a reminder list, in the same order.
std::vector<Reminder> clone_reminders(const std::vector<Reminder>& reminders);

}  // namespace wimbler
