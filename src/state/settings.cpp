/*
 * Builds fresh settings records from a clock and maps Repeat values to and from the names used in
 * settings.json.
 */
#include "state/settings.hpp"

#include "base/uuid.hpp"

namespace wimbler {

GuardConfig GuardConfig::defaults() {
  GuardConfig g;
  g.presets = {"youtube", "x", "instagram", "tiktok"};
  // With seconds set to 300, the threshold comes from seconds rather than minutes; the default
  // minutes, 5, also gives 300.
  g.seconds = 300;
  return g;
}

HealthConfig HealthConfig::defaults(const Clock& clock) {
  HealthConfig h;
  // last_fired starts at the clock's current time, not at 0.
  h.last_fired = clock.unix_seconds();
  return h;
}

Settings Settings::defaults(const Clock& clock) {
  Settings s;
  // stats_sid is the first 16 characters of the text uuid_v4_hex returns, so each fresh record
  // gets a new one.
  s.stats_sid = uuid_v4_hex().substr(0, 16);
  s.first_launch = clock.unix_seconds();
  s.guard = GuardConfig::defaults();
  s.health = HealthConfig::defaults(clock);
  s.pet = default_pet();
  return s;
}

std::string default_pet() { return "dog"; }

const char* repeat_name(Repeat repeat) {
  switch (repeat) {
    case Repeat::daily: return "daily";
    case Repeat::weekdays: return "weekdays";
    // Once leaves the switch and reaches the final return, as does any value outside the three
    // enumerators.
    case Repeat::once: break;
  }
  return "once";
}

// Only these three exact, case-sensitive names match; any other text, including "", gives no
// value.
std::optional<Repeat> repeat_from_name(const std::string& name) {
  if (name == "once") return Repeat::once;
  if (name == "daily") return Repeat::daily;
  if (name == "weekdays") return Repeat::weekdays;
  return std::nullopt;
}

std::vector<Reminder> clone_reminders(const std::vector<Reminder>& reminders) {
  std::vector<Reminder> copy;
  copy.reserve(reminders.size());
  for (const Reminder& r : reminders) copy.push_back(r);
  return copy;
}

}  // namespace wimbler
