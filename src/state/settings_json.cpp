/*
 * Reads and writes settings.json. settings_from_json starts from fresh defaults and overwrites
 * each known key it finds, checking each value's type through the overloaded read helpers. It
 * ignores unknown keys and stops at the first bad value with an error naming that key. guard,
 * health, reminders and guard_resume each have a reader with its own rule for missing keys.
 * settings_to_json writes every field back in declaration order, with empty optionals as null.
 * reminder_to_json builds the same reminder as a plain json object.
 */
#include "state/settings_json.hpp"

#include <limits>

#include "base/json_strict.hpp"
#include "base/json_write.hpp"

namespace wimbler {
namespace {

using json = nlohmann::json;

// For the key "minutes" this gives the message "minutes" must be followed by the expected text,
// quotes included.
Error wrong(const std::string& key, const char* expected) {
  return Error{"\"" + key + "\" must be " + expected};
}

// Only JSON true or false are accepted; 0, 1 and "true" are rejected.
Status read(const std::string& key, const json& v, bool& out) {
  if (!v.is_boolean()) return wrong(key, "true or false");
  out = v.get<bool>();
  return {};
}

// Only unsigned integers up to 4294967295 pass. nlohmann's parser stores non-negative integer
// literals as unsigned, so 5 passes while -1, 5.0 and 4294967296 fail.
Status read(const std::string& key, const json& v, std::uint32_t& out) {
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return wrong(key, "a whole number from 0 to 4294967295");
  }
  out = static_cast<std::uint32_t>(v.get<std::uint64_t>());
  return {};
}

// Negative and other signed integers are taken as they are. Unsigned ones are accepted up to
// 9223372036854775807, so 9223372036854775808 and any float fail.
Status read(const std::string& key, const json& v, std::int64_t& out) {
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<std::int64_t>();
    return {};
  }
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<std::int64_t>::max()}) {
    out = static_cast<std::int64_t>(v.get<std::uint64_t>());
    return {};
  }
  return wrong(key, "a whole number in the signed 64-bit range");
}

// Any integer or float is accepted and converted to double.
Status read(const std::string& key, const json& v, double& out) {
  if (!v.is_number()) return wrong(key, "a number");
  out = v.get<double>();
  return {};
}

Status read(const std::string& key, const json& v, std::string& out) {
  if (!v.is_string()) return wrong(key, "a string");
  out = v.get<std::string>();
  return {};
}

// A value that is not a string and a string that is not a known name give the same error.
Status read(const std::string& key, const json& v, Repeat& out) {
  if (v.is_string()) {
    if (auto r = repeat_from_name(v.get_ref<const std::string&>())) {
      out = *r;
      return {};
    }
  }
  return wrong(key, "\"once\", \"daily\" or \"weekdays\"");
}

// Items are collected in a local list, so out is replaced only when every item is a string.
Status read(const std::string& key, const json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return wrong(key, "a list of strings");
  std::vector<std::string> items;
  items.reserve(v.size());
  for (const json& item : v) {
    if (!item.is_string()) return wrong(key, "a list of strings");
    items.push_back(item.get<std::string>());
  }
  out = std::move(items);
  return {};
}

template <class T>
Status read(const std::string& key, const json& v, std::optional<T>& out) {
  // Null clears the optional. A missing key never reaches here, so the value already in out stays.
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  // Any other value must read as T; its error, keyed as given, is returned unchanged.
  if (auto s = read(key, v, value); !s) return s;
  out = std::move(value);
  return {};
}

// Reads the known members of an object through `field`, which returns an error for a bad value and
// leaves unknown keys alone. `seen` collects the keys found, for required-key checks.
template <class Field>
Status read_object(const char* what, const json& v, Field&& field) {
  if (!v.is_object()) return Error{std::string(what) + " must be an object"};
  // Members are visited in the json object's iteration order, which for nlohmann::json is sorted
  // by key, and the first failing member ends the walk.
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (auto s = field(it.key(), it.value()); !s) return s;
  }
  return {};
}

Result<GuardConfig> read_guard(const json& v) {
  // A guard object without some keys keeps the defaults for them: {"minutes":10} keeps the four
  // presets and countdown 15, has no seconds, and so gets a 600-second threshold.
  GuardConfig g = GuardConfig::defaults();
  g.seconds.reset();  // within the object, a missing "seconds" has no value
  auto s = read_object("\"guard\"", v, [&](const std::string& k, const json& x) -> Status {
    if (k == "enabled") return read(k, x, g.enabled);
    if (k == "presets") return read(k, x, g.presets);
    if (k == "custom") return read(k, x, g.custom);
    if (k == "minutes") return read(k, x, g.minutes);
    if (k == "seconds") return read(k, x, g.seconds);
    if (k == "countdown") return read(k, x, g.countdown);
    return {};
  });
  if (!s) return Error{s.error()};
  return g;
}

Result<HealthConfig> read_health(const json& v, const Clock& clock) {
  // Starting from HealthConfig::defaults means that a missing last_fired becomes the clock's
  // current time.
  HealthConfig h = HealthConfig::defaults(clock);
  auto s = read_object("\"health\"", v, [&](const std::string& k, const json& x) -> Status {
    if (k == "enabled") return read(k, x, h.enabled);
    if (k == "interval") return read(k, x, h.interval);
    if (k == "last_fired") return read(k, x, h.last_fired);
    if (k == "index") return read(k, x, h.index);
    return {};
  });
  if (!s) return Error{s.error()};
  return h;
}

Result<GuardResume> read_guard_resume(const json& v) {
  GuardResume r;
  bool has_accumulated = false, has_last_seen = false, has_at = false;
  auto s = read_object("\"guard_resume\"", v, [&](const std::string& k, const json& x) -> Status {
    // The comma operator sets the flag and then returns read's status; a failed read ends the
    // parse anyway.
    if (k == "accumulated") return has_accumulated = true, read(k, x, r.accumulated);
    if (k == "last_seen") return has_last_seen = true, read(k, x, r.last_seen);
    if (k == "at") return has_at = true, read(k, x, r.at);
    return {};
  });
  if (!s) return Error{s.error()};
  // All three keys are required, because GuardResume has no defaults that could stand in for them.
  if (!has_accumulated || !has_last_seen || !has_at) {
    return fail("\"guard_resume\" needs \"accumulated\", \"last_seen\" and \"at\"");
  }
  return r;
}

Result<Reminder> read_reminder(const json& v) {
  Reminder r;
  // The bits for id, message, fire_at, repeat and enabled are 1, 2, 4, 8 and 16, so all five give
  // 31. A reminder without repeat gives 23 and fails.
  unsigned required = 0;  // one bit per required key
  auto s = read_object("a reminder", v, [&](const std::string& k, const json& x) -> Status {
    if (k == "id") return required |= 1u, read(k, x, r.id);
    if (k == "message") return required |= 2u, read(k, x, r.message);
    if (k == "fire_at") return required |= 4u, read(k, x, r.fire_at);
    if (k == "repeat") return required |= 8u, read(k, x, r.repeat);
    if (k == "enabled") return required |= 16u, read(k, x, r.enabled);
    // These keys are optional; when they are missing, last_fired and icon stay empty and health
    // stays false.
    if (k == "last_fired") return read(k, x, r.last_fired);
    if (k == "health") return read(k, x, r.health);
    if (k == "icon") return read(k, x, r.icon);
    return {};
  });
  if (!s) return Error{s.error()};
  if (required != 31u) return fail("a reminder needs \"id\", \"message\", \"fire_at\", \"repeat\" and \"enabled\"");
  return r;
}

template <class T>
nlohmann::ordered_json opt(const std::optional<T>& v) {
  // Empty optionals are written as JSON null, which the readers treat as no value.
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// ordered_json keeps the keys in insertion order, the same as Reminder's field order.
nlohmann::ordered_json reminder_record(const Reminder& r) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["id"] = r.id;
  o["message"] = r.message;
  o["fire_at"] = r.fire_at;
  o["repeat"] = repeat_name(r.repeat);
  o["enabled"] = r.enabled;
  o["last_fired"] = opt(r.last_fired);
  o["health"] = r.health;
  o["icon"] = opt(r.icon);
  return o;
}

}  // namespace

Result<GuardConfig> guard_config_from_json(const nlohmann::json& value) { return read_guard(value); }

Result<Settings> settings_from_json(const nlohmann::json& v, const Clock& clock) {
  // Missing top-level keys keep these defaults: a new random stats_sid, first_launch set to now,
  // and the default guard, health and pet.
  Settings out = Settings::defaults(clock);
  auto s = read_object("the settings", v, [&](const std::string& k, const json& x) -> Status {
    if (k == "stats_sid") return read(k, x, out.stats_sid);
    if (k == "first_launch") return read(k, x, out.first_launch);
    if (k == "pet_count") return read(k, x, out.pet_count);
    // With no "guard" key, seconds stays 300; with "guard": {}, seconds is empty and the threshold
    // is 5 × 60 = 300.
    if (k == "guard") {
      auto g = read_guard(x);
      if (!g) return Error{g.error()};
      out.guard = std::move(*g);
      return {};
    }
    if (k == "health") {
      auto h = read_health(x, clock);
      if (!h) return Error{h.error()};
      out.health = *h;
      return {};
    }
    if (k == "reminders") {
      // Reminders must be an array, and a single bad reminder makes the whole settings read fail.
      if (!x.is_array()) return wrong(k, "a list of reminders");
      std::vector<Reminder> list;
      list.reserve(x.size());
      for (const json& item : x) {
        auto r = read_reminder(item);
        if (!r) return Error{r.error()};
        list.push_back(std::move(*r));
      }
      // The list replaces the default, which is empty, only after every element has been read.
      out.reminders = std::move(list);
      return {};
    }
    if (k == "size_factor") return read(k, x, out.size_factor);
    if (k == "auto_update") return read(k, x, out.auto_update);
    if (k == "preview_bark_used") return read(k, x, out.preview_bark_used);
    if (k == "preview_welcomed") return read(k, x, out.preview_welcomed);
    if (k == "guard_resume") {
      // Null clears guard_resume; any other value must be an object holding all three keys.
      if (x.is_null()) {
        out.guard_resume.reset();
        return {};
      }
      auto r = read_guard_resume(x);
      if (!r) return Error{r.error()};
      out.guard_resume = *r;
      return {};
    }
    if (k == "update_announce") return read(k, x, out.update_announce);
    if (k == "install_sent") return read(k, x, out.install_sent);
    if (k == "tv_hint_done") return read(k, x, out.tv_hint_done);
    if (k == "pet") return read(k, x, out.pet);
    if (k == "pet_chosen") return read(k, x, out.pet_chosen);
    if (k == "quitlock_enabled") return read(k, x, out.quitlock_enabled);
    if (k == "quitlock_salt") return read(k, x, out.quitlock_salt);
    if (k == "quitlock_hash") return read(k, x, out.quitlock_hash);
    return {};
  });
  if (!s) return Error{s.error()};
  return out;
}

Result<Settings> settings_from_json_text(std::string_view text, const Clock& clock) {
  auto doc = parse_json_strict(text);
  // A parse error from parse_json_strict is passed on unchanged, before any field is read.
  if (!doc) return Error{doc.error()};
  return settings_from_json(*doc, clock);
}

// The nested objects are built first, then the top level is filled in Settings' field order, so
// the written keys follow that order.
nlohmann::ordered_json settings_to_json(const Settings& s) {
  using ojson = nlohmann::ordered_json;
  ojson guard = ojson::object();
  guard["enabled"] = s.guard.enabled;
  guard["presets"] = s.guard.presets;
  guard["custom"] = s.guard.custom;
  guard["minutes"] = s.guard.minutes;
  guard["seconds"] = opt(s.guard.seconds);
  guard["countdown"] = s.guard.countdown;

  ojson health = ojson::object();
  health["enabled"] = s.health.enabled;
  health["interval"] = s.health.interval;
  health["last_fired"] = s.health.last_fired;
  health["index"] = s.health.index;

  ojson reminders = ojson::array();
  for (const Reminder& r : s.reminders) reminders.push_back(reminder_record(r));

  // Without a resume the key is still written, as null, which settings_from_json reads back as no
  // resume.
  ojson resume(nullptr);
  if (s.guard_resume) {
    resume = ojson::object();
    resume["accumulated"] = s.guard_resume->accumulated;
    resume["last_seen"] = s.guard_resume->last_seen;
    resume["at"] = s.guard_resume->at;
  }

  ojson o = ojson::object();
  o["stats_sid"] = s.stats_sid;
  o["first_launch"] = s.first_launch;
  o["pet_count"] = s.pet_count;
  o["guard"] = std::move(guard);
  o["health"] = std::move(health);
  o["reminders"] = std::move(reminders);
  o["size_factor"] = s.size_factor;
  o["auto_update"] = s.auto_update;
  o["preview_bark_used"] = s.preview_bark_used;
  o["preview_welcomed"] = s.preview_welcomed;
  o["guard_resume"] = std::move(resume);
  o["update_announce"] = opt(s.update_announce);
  o["install_sent"] = s.install_sent;
  o["tv_hint_done"] = s.tv_hint_done;
  o["pet"] = s.pet;
  o["pet_chosen"] = s.pet_chosen;
  o["quitlock_enabled"] = s.quitlock_enabled;
  o["quitlock_salt"] = s.quitlock_salt;
  o["quitlock_hash"] = s.quitlock_hash;
  return o;
}

// The ordered document is pretty-printed by json_pretty, so the text keeps the same key order.
std::string settings_to_json_text(const Settings& settings) { return json_pretty(settings_to_json(settings)); }

// Each put helper assigns the key, replacing any value the object already holds there.
void put_text(json& object, const std::string& key, const std::string& value) { object[key] = value; }
void put_bool(json& object, const std::string& key, bool value) { object[key] = value; }
void put_opt_i64(json& object, const std::string& key, const std::optional<std::int64_t>& value) {
  // An empty optional becomes null; otherwise the value itself is written.
  object[key] = value ? json(*value) : json(nullptr);
}
void put_opt_text(json& object, const std::string& key, const std::optional<std::string>& value) {
  object[key] = value ? json(*value) : json(nullptr);
}
void put_opt_u32(json& object, const std::string& key, const std::optional<std::uint32_t>& value) {
  object[key] = value ? json(*value) : json(nullptr);
}

// nlohmann::json keeps object keys sorted, so this object holds the same values as reminder_record
// in alphabetical key order, for example "enabled" before "fire_at".
nlohmann::json reminder_to_json(const Reminder& r) {
  json o = json::object();
  put_text(o, "id", r.id);
  put_text(o, "message", r.message);
  o["fire_at"] = r.fire_at;
  put_text(o, "repeat", repeat_name(r.repeat));
  put_bool(o, "enabled", r.enabled);
  put_opt_i64(o, "last_fired", r.last_fired);
  put_bool(o, "health", r.health);
  put_opt_text(o, "icon", r.icon);
  return o;
}

}  // namespace wimbler
