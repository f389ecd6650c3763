#include "base/local_time.hpp"

#include <ctime>

namespace wimbler {
namespace {

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

void put_number(std::string& out, long value, int width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (value < 0) out.push_back('-');
  for (int i = static_cast<int>(digits.size()); i < width; ++i) out.push_back('0');
  out += digits;
}

int hour12(int hour) { return hour % 12 == 0 ? 12 : hour % 12; }

}  // namespace

LocalTime local_time_at_ms(std::int64_t unix_ms) {
  std::int64_t seconds = unix_ms / 1000;
  std::int64_t millis = unix_ms % 1000;
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  LocalTime t = local_time_at(seconds);
  t.millisecond = static_cast<int>(millis);
  return t;
}

LocalTime local_time_at(std::int64_t unix_seconds) { return try_local_time_at(unix_seconds).value_or(LocalTime{}); }

std::optional<LocalTime> try_local_time_at(std::int64_t unix_seconds) {
  const std::time_t when = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  LocalTime t;
  if (localtime_r(&when, &tm) == nullptr) return std::nullopt;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.weekday = tm.tm_wday;
  return t;
}

std::string format_local(const LocalTime& t, std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 16);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '%' || i + 1 >= pattern.size()) {
      out.push_back(c);
      continue;
    }
    const char next = pattern[i + 1];
    if (next == '-' && i + 2 < pattern.size()) {
      const char spec = pattern[i + 2];
      int value = -1;
      switch (spec) {
        case 'm': value = t.month; break;
        case 'd': value = t.day; break;
        case 'H': value = t.hour; break;
        case 'I': value = hour12(t.hour); break;
        case 'M': value = t.minute; break;
        default: break;
      }
      if (value >= 0) {
        put_number(out, value, 1);
        i += 2;
        continue;
      }
      out.push_back(c);
      continue;
    }
    if (next == '.' && pattern.substr(i + 1, 3) == ".3f") {
      out.push_back('.');
      put_number(out, t.millisecond, 3);
      i += 3;
      continue;
    }
    bool known = true;
    switch (next) {
      case 'Y': put_number(out, t.year, 4); break;
      case 'm': put_number(out, t.month, 2); break;
      case 'd': put_number(out, t.day, 2); break;
      case 'H': put_number(out, t.hour, 2); break;
      case 'M': put_number(out, t.minute, 2); break;
      case 'S': put_number(out, t.second, 2); break;
      case 'I': put_number(out, hour12(t.hour), 2); break;
      case 'p': out += t.hour < 12 ? "AM" : "PM"; break;
      case 'B': out += kMonths[(t.month - 1) % 12]; break;
      case 'b': out.append(kMonths[(t.month - 1) % 12], 3); break;
      case 'A': out += kDays[t.weekday % 7]; break;
      case 'a': out.append(kDays[t.weekday % 7], 3); break;
      case '%': out.push_back('%'); break;
      default: known = false; break;
    }
    if (known) {
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string log_timestamp(std::int64_t unix_ms) {
  return format_local(local_time_at_ms(unix_ms), "%Y-%m-%d %H:%M:%S%.3f");
}

}  // namespace wimbler
