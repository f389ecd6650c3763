/*
 * Checks the small text and time helpers against exact outputs: UTF-8 counting, cutting and
 * validation, saturating numeric casts, random version-4 identifiers, and timestamp and date
 * formatting. The formatting runs under a German locale fixture, where month names, weekdays,
 * AM/PM and decimal points must still come out in English ASCII form.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <regex>
#include <set>

#include "base/json_write.hpp"
#include "base/local_time.hpp"
#include "base/saturate.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "support/german_locale.hpp"

namespace wimbler {
namespace {

using test::UnderGermanLocale;

TEST(Utf8, CountsAndCutsScalarsNotBytes) {
  const std::string text = "a\u00e9\u20ac\U0001F436b";  // 1 + 2 + 3 + 4 + 1 bytes
  // utf8_cut keeps whole scalars, so cutting at 3 ends after the three-byte one. Asking for more
  // than the 5 present returns the text unchanged.
  EXPECT_EQ(utf8_scalar_count(text), 5u);
  EXPECT_EQ(utf8_cut(text, 0), "");
  EXPECT_EQ(utf8_cut(text, 3), "a\u00e9\u20ac");
  EXPECT_EQ(utf8_cut(text, 4), "a\u00e9\u20ac\U0001F436");
  EXPECT_EQ(utf8_cut(text, 99), text);
}

TEST(Utf8, RejectsMalformedSequences) {
  // The valid rows include the highest scalar value. The others cover truncated, overlong,
  // surrogate, out-of-range, stray continuation and never-used bytes, and each must fail.
  const std::pair<std::string, bool> cases[] = {
      {"plain", true},          {"\u00e9\U0010FFFF", true},  {"\xC3", false},       {"\xC0\xAF", false},
      {"\xE0\x80\xAF", false},  {"\xED\xA0\x80", false},     {"\xF4\x90\x80\x80", false},
      {"\x80", false},          {"\xFF", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(utf8_valid(text), valid) << text;
}

TEST(Saturate, DoubleToInt64NeverOverflows) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  // NaN maps to 0, values past either end clamp to that end, and in-range values truncate toward
  // zero, so -2.9 becomes -2.
  EXPECT_EQ(saturating_i64(std::nan("")), 0);
  EXPECT_EQ(saturating_i64(1e300), max);
  EXPECT_EQ(saturating_i64(-1e300), min);
  EXPECT_EQ(saturating_i64(std::numeric_limits<double>::infinity()), max);
  EXPECT_EQ(saturating_i64(9223372036854775807.0), max);  // 2^63 as a double
  EXPECT_EQ(saturating_i64(-2.9), -2);
  // The same clamping holds for narrower targets: negatives go to 0 when unsigned, 5e9 goes to the
  // uint32 maximum, and an int64 below the int32 range goes to its minimum.
  EXPECT_EQ(saturate_cast<std::uint32_t>(-1.0), 0u);
  EXPECT_EQ(saturate_cast<std::uint32_t>(5e9), 4294967295u);
  EXPECT_EQ((saturate_int<std::int32_t, std::int64_t>(-5'000'000'000)), std::numeric_limits<std::int32_t>::min());
}

TEST(Uuid, IsVersion4InLowercaseHex) {
  std::set<std::string> seen;
  // The form is 32 lowercase hex digits with no dashes, 4 as the 13th digit and one of 8, 9, a or
  // b as the 17th.
  const std::regex form("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  for (int i = 0; i < 100; ++i) {
    const std::string id = uuid_v4_hex();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // All 100 calls must give distinct values.
  EXPECT_EQ(seen.size(), 100u);
}

TEST_F(UnderGermanLocale, LogTimestampAndDisplayFormatsStayEnglishAndAscii) {
  // 2026-12-16 13:05:09.040 UTC = 14:05:09.040 in Berlin (winter time).
  const std::int64_t ms = 1'797'426'309'040;
  EXPECT_EQ(log_timestamp(ms), "2026-12-16 14:05:09.040");
  const LocalTime t = local_time_at_ms(ms);
  // %-d and %-I drop leading zeros, and month, weekday and AM/PM stay English under the German
  // locale.
  EXPECT_EQ(format_local(t, "%b %-d %-I:%M %p"), "Dec 16 2:05 PM");
  EXPECT_EQ(format_local(t, "%A %B %a %I %H %%"), "Wednesday December Wed 02 14 %");
  // json_double must write a decimal point even though the German locale uses a comma.
  EXPECT_EQ(json_double(0.5), "0.5");
}

TEST_F(UnderGermanLocale, DaylightSavingTimeAndTwelveOClock) {
  // 2026-07-01 10:00:00 UTC = 12:00 noon summer time; 2026-07-01 22:30 UTC = 00:30 next day.
  EXPECT_EQ(format_local(local_time_at(1'782'900'000), "%Y-%m-%d %-I:%M %p"), "2026-07-01 12:00 PM");
  EXPECT_EQ(format_local(local_time_at(1'782'945'000), "%b %-d %-I:%M %p"), "Jul 2 12:30 AM");
}

}  // namespace
}  // namespace wimbler
