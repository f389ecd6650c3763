#pragma once
// Local (time-zone) time, formatted without the process locale: GTK sets the locale from the
// environment, but the log and the displayed times always use English names and ASCII digits.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wimbler {

struct LocalTime {
  int year = 1970;    // e.g. 2026
  int month = 1;      // 1..12
  int day = 1;        // 1..31
  int hour = 0;       // 0..23
  int minute = 0;     // 0..59
  int second = 0;     // 0..60
  int weekday = 4;    // 0 = Sunday .. 6 = Saturday
  int millisecond = 0;
};

// The machine's local time (time zone rules, daylight saving included) at a Unix time in milliseconds.
LocalTime local_time_at_ms(std::int64_t unix_ms);
LocalTime local_time_at(std::int64_t unix_seconds);
// The same, or nothing when the instant cannot be represented (years far outside the calendar).
std::optional<LocalTime> try_local_time_at(std::int64_t unix_seconds);

// Formats with a strftime-like pattern, locale-independent. Supported: %Y %m %d %H %M %S %I %p %b %B %a
// %A %%, the padding-free forms %-m %-d %-H %-I %-M, and %.3f (a point and the milliseconds, 3 digits).
// Anything else is copied as it stands.
std::string format_local(const LocalTime& t, std::string_view pattern);

// The log's time stamp: "%Y-%m-%d %H:%M:%S%.3f" in local time.
std::string log_timestamp(std::int64_t unix_ms);

}  // namespace wimbler
