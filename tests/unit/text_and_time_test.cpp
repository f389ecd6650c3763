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
#include "support/temp_dir.hpp"

namespace wimbler {
namespace {

TEST(Utf8, CountsAndCutsScalarsNotBytes) {
  const std::string text = "a\u00e9\u20ac\U0001F436b";  // 1 + 2 + 3 + 4 + 1 bytes
  EXPECT_EQ(utf8_scalar_count(text), 5u);
  EXPECT_EQ(utf8_cut(text, 0), "");
  EXPECT_EQ(utf8_cut(text, 3), "a\u00e9\u20ac");
  EXPECT_EQ(utf8_cut(text, 4), "a\u00e9\u20ac\U0001F436");
  EXPECT_EQ(utf8_cut(text, 99), text);
}

TEST(Utf8, RejectsMalformedSequences) {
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
  EXPECT_EQ(saturating_i64(std::nan("")), 0);
  EXPECT_EQ(saturating_i64(1e300), max);
  EXPECT_EQ(saturating_i64(-1e300), min);
  EXPECT_EQ(saturating_i64(std::numeric_limits<double>::infinity()), max);
  EXPECT_EQ(saturating_i64(9223372036854775807.0), max);  // 2^63 as a double
  EXPECT_EQ(saturating_i64(-2.9), -2);
  EXPECT_EQ(saturate_cast<std::uint32_t>(-1.0), 0u);
  EXPECT_EQ(saturate_cast<std::uint32_t>(5e9), 4294967295u);
  EXPECT_EQ((saturate_int<std::int32_t, std::int64_t>(-5'000'000'000)), std::numeric_limits<std::int32_t>::min());
}

TEST(Uuid, IsVersion4InLowercaseHex) {
  std::set<std::string> seen;
  const std::regex form("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  for (int i = 0; i < 100; ++i) {
    const std::string id = uuid_v4_hex();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

// Runs a test body under a German locale (set up in a private folder when the machine has none) and a
// fixed time zone, restoring both afterwards.
class UnderGermanLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    old_tz_ = std::getenv("TZ") ? std::getenv("TZ") : "";
    had_tz_ = std::getenv("TZ") != nullptr;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
      const std::string cmd = "localedef -i de_DE -f UTF-8 " + (dir_.path() / "de_DE.UTF-8").string() +
                              " >/dev/null 2>&1";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << "localedef could not build de_DE.UTF-8";
      setenv("LOCPATH", dir_.path().c_str(), 1);
      ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    }
    // The locale really is German: the C library now writes a decimal comma and German months.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", 0.5);
    ASSERT_STREQ(buf, "0,5");
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  test::TempDir dir_;
  std::string old_tz_;
  bool had_tz_ = false;
};

TEST_F(UnderGermanLocale, LogTimestampAndDisplayFormatsStayEnglishAndAscii) {
  // 2026-12-16 13:05:09.040 UTC = 14:05:09.040 in Berlin (winter time).
  const std::int64_t ms = 1'797'426'309'040;
  EXPECT_EQ(log_timestamp(ms), "2026-12-16 14:05:09.040");
  const LocalTime t = local_time_at_ms(ms);
  EXPECT_EQ(format_local(t, "%b %-d %-I:%M %p"), "Dec 16 2:05 PM");
  EXPECT_EQ(format_local(t, "%A %B %a %I %H %%"), "Wednesday December Wed 02 14 %");
  EXPECT_EQ(json_double(0.5), "0.5");
}

TEST_F(UnderGermanLocale, DaylightSavingTimeAndTwelveOClock) {
  // 2026-07-01 10:00:00 UTC = 12:00 noon summer time; 2026-07-01 22:30 UTC = 00:30 next day.
  EXPECT_EQ(format_local(local_time_at(1'782'900'000), "%Y-%m-%d %-I:%M %p"), "2026-07-01 12:00 PM");
  EXPECT_EQ(format_local(local_time_at(1'782'945'000), "%b %-d %-I:%M %p"), "Jul 2 12:30 AM");
}

}  // namespace
}  // namespace wimbler
