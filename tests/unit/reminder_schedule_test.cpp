/*
 * Tests the reminder schedule. next_fire_time is checked against a table of cases, a day-by-day
 * reference loop and the ends of the 64-bit range, each in a time zone set through ScopedTz. The
 * ReminderStore fixture holds an AppState whose settings file sits in a temp directory. It drives
 * add_reminder_sorted and scan_reminders under the program's mutexes, then compares the list in
 * memory with the list written to disk. The last group splits a scan into plan_reminder_scan over
 * a snapshot and apply_reminder_changes onto a list edited in between, with changes matched by id.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "base/local_time.hpp"
#include "reminders/reminder_schedule.hpp"
#include "shell/main_loop.hpp"
#include "state/settings_json.hpp"
#include "state/settings_store.hpp"
#include "support/scoped_tz.hpp"
#include "support/temp_dir.hpp"

namespace wimbler {
namespace {

// The ends of the signed 64-bit range, used to check that next_fire_time saturates instead of
// overflowing.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// One repeat step is a fixed 86,400 seconds, not a local calendar day, so across daylight saving
// the local clock time of a reminder shifts by an hour.
constexpr std::int64_t kDay = 86'400;

using test::ScopedTz;
using test::utc;

// The instant in the zone in force, for readable expectations: "2026-03-30 09:00:00 Mon".
std::string local_text(std::int64_t t) { return format_local(local_time_at(t), "%Y-%m-%d %H:%M:%S %a"); }

// The plain day-by-day loop, with the weekday read straight from the C library.
bool reference_weekend(std::int64_t t) {
  const std::time_t when = static_cast<std::time_t>(t);
  std::tm tm{};
  // localtime_r uses the zone that ScopedTz has set and puts 0 for Sunday through 6 for Saturday
  // in tm_wday, so 0 and 6 are the weekend.
  localtime_r(&when, &tm);
  return tm.tm_wday == 0 || tm.tm_wday == 6;
}
// Steps fire_at forward one day at a time until it is strictly after now and, for weekdays, not on
// a local weekend; once and daily are stepped alike. It takes one step per day of gap, so it is
// only fed inputs between 2000 and 2040.
std::int64_t reference_next_fire_time(std::int64_t fire_at, Repeat repeat, std::int64_t now) {
  std::int64_t t = fire_at;
  for (;;) {
    if (t > now && (repeat != Repeat::weekdays || !reference_weekend(t))) return t;
    t += kDay;
  }
}

// Builds a predictable UUID: byte i is first + i, then the high nibble of byte 6 is forced to 4
// and the top two bits of byte 8 to 10, as in a version 4 UUID. For first 0xA0, byte 6 goes from
// 0xA6 to 0x46 and byte 8 stays 0xA8, which gives the id the first test expects.
Uuid fixed_uuid(std::uint8_t first) {
  Uuid u{};
  for (std::size_t i = 0; i < u.size(); ++i) u[i] = static_cast<std::uint8_t>(first + i);
  u[6] = static_cast<std::uint8_t>((u[6] & 0x0F) | 0x40);
  u[8] = static_cast<std::uint8_t>((u[8] & 0x3F) | 0x80);
  return u;
}

// The message is derived from the id, so two calls with the same arguments compare equal;
// last_fired defaults to never and enabled to true.
Reminder rem(const std::string& id, std::int64_t fire_at, Repeat repeat,
             std::optional<std::int64_t> last_fired = std::nullopt, bool enabled = true) {
  Reminder r;
  r.id = id;
  r.message = "msg " + id;
  r.fire_at = fire_at;
  r.repeat = repeat;
  r.enabled = enabled;
  r.last_fired = last_fired;
  return r;
}

// Reduces a list to its ids, so order can be compared without comparing whole records.
std::vector<std::string> ids(const std::vector<Reminder>& list) {
  std::vector<std::string> out;
  for (const Reminder& r : list) out.push_back(r.id);
  return out;
}

// ---------------------------------------------------------------------------------------------------
// Reminder::new

TEST(NewReminder, FreshRecordWithTheHexOfTheGivenUuid) {
  const Uuid u = fixed_uuid(0xA0);
  const Reminder r = new_reminder("Stretch", 1'800'000'000, Repeat::daily, u);
  // The id is the 16 bytes written as 32 lowercase hex digits, with no dashes.
  EXPECT_EQ(r.id.size(), 32u);
  EXPECT_EQ(r.id, "a0a1a2a3a4a5" "46a7" "a8a9aaabacadaeaf");
  EXPECT_EQ(r.message, "Stretch");
  EXPECT_EQ(r.fire_at, 1'800'000'000);
  EXPECT_EQ(r.repeat, Repeat::daily);
  EXPECT_TRUE(r.enabled);
  EXPECT_FALSE(r.last_fired);
  EXPECT_FALSE(r.health);
  EXPECT_FALSE(r.icon);
}

TEST(NewReminder, DrawsOneUuidFromTheSource) {
  int calls = 0;
  // The last argument is a callable that yields UUIDs; counting its calls shows new_reminder draws
  // exactly one.
  const Reminder r = new_reminder("Tea", 5, Repeat::once, [&] {
    ++calls;
    return fixed_uuid(0x10);
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r.id, uuid_hex(fixed_uuid(0x10)));
  // With the system's source the id is 32 lowercase hexadecimal digits, and a fresh one each time.
  const Reminder a = new_reminder("x", 0, Repeat::once, uuid_v4);
  // Two draws from uuid_v4 are expected to give different ids.
  const Reminder b = new_reminder("x", 0, Repeat::once, uuid_v4);
  EXPECT_EQ(a.id.size(), 32u);
  EXPECT_EQ(a.id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a.id, b.id);
}

// ---------------------------------------------------------------------------------------------------
// next_fire_time

struct NextCase {
  // Label shown by SCOPED_TRACE when a row fails.
  const char* what;
  // Zone name for ScopedTz, since both the weekday and the local text depend on it.
  const char* zone;
  std::int64_t fire_at;
  Repeat repeat;
  std::int64_t now;
  std::int64_t expected;
};

TEST(NextFireTime, Table) {
  // Each row gives the first instant, the repeat, the current instant and the expected result. The
  // result is reached by whole 86,400 s steps from fire_at, skipping local weekends for weekdays,
  // and lies strictly after now unless it is clamped to kMax. For example, in "near max, the step
  // does not fit" kMax - 50,000 + 86,400 would pass kMax, so the answer is kMax itself.
  const NextCase cases[] = {
      // The plain cases (UTC). 2026-03-27 is a Friday.
      {"future weekday stays", "UTC", utc(2026, 3, 25, 9), Repeat::weekdays, utc(2026, 3, 23, 12), utc(2026, 3, 25, 9)},
      {"future daily stays", "UTC", utc(2026, 3, 28, 9), Repeat::daily, utc(2026, 3, 23, 12), utc(2026, 3, 28, 9)},
      {"future once stays", "UTC", utc(2026, 3, 28, 9), Repeat::once, utc(2026, 3, 23, 12), utc(2026, 3, 28, 9)},
      {"exactly now is not after now", "UTC", utc(2026, 3, 23, 9), Repeat::daily, utc(2026, 3, 23, 9), utc(2026, 3, 24, 9)},
      {"09:00 at 09:00:07", "UTC", utc(2026, 3, 23, 9), Repeat::daily, utc(2026, 3, 23, 9, 0, 7), utc(2026, 3, 24, 9)},
      {"once steps like daily", "UTC", utc(2026, 3, 23, 9), Repeat::once, utc(2026, 3, 23, 9, 0, 7), utc(2026, 3, 24, 9)},
      {"one second before the occurrence", "UTC", utc(2026, 3, 1, 9), Repeat::daily, utc(2026, 3, 27, 8, 59, 59), utc(2026, 3, 27, 9)},
      {"at the occurrence", "UTC", utc(2026, 3, 1, 9), Repeat::daily, utc(2026, 3, 27, 9), utc(2026, 3, 28, 9)},
      {"weekdays Friday to Monday", "UTC", utc(2026, 3, 27, 9), Repeat::weekdays, utc(2026, 3, 27, 9, 0, 7), utc(2026, 3, 30, 9)},
      {"weekdays Saturday due to Monday", "UTC", utc(2026, 3, 28, 9), Repeat::weekdays, utc(2026, 3, 28, 9, 0, 7), utc(2026, 3, 30, 9)},
      {"weekdays future Saturday to Monday", "UTC", utc(2026, 3, 28, 9), Repeat::weekdays, utc(2026, 3, 26, 9), utc(2026, 3, 30, 9)},
      {"weekdays future Sunday to Monday", "UTC", utc(2026, 3, 29, 9), Repeat::weekdays, utc(2026, 3, 26, 9), utc(2026, 3, 30, 9)},
      {"weekdays Friday, now Saturday noon", "UTC", utc(2026, 3, 27, 9), Repeat::weekdays, utc(2026, 3, 28, 12), utc(2026, 3, 30, 9)},
      {"weekdays Thursday to Friday", "UTC", utc(2026, 3, 26, 9), Repeat::weekdays, utc(2026, 3, 26, 9, 0, 7), utc(2026, 3, 27, 9)},
      {"weekdays, now Sunday after nine", "UTC", utc(2026, 3, 2, 9), Repeat::weekdays, utc(2026, 3, 29, 10), utc(2026, 3, 30, 9)},
      // Far in the past: one division, not 20,000 steps.
      {"fire_at 0, daily, 2026", "UTC", 0, Repeat::daily, utc(2026, 3, 27, 12, 34, 56), utc(2026, 3, 28)},
      {"fire_at 0, weekdays, Friday 2026", "UTC", 0, Repeat::weekdays, utc(2026, 3, 27, 12), utc(2026, 3, 30)},
      {"fire_at 0, Berlin winter", "Europe/Berlin", 0, Repeat::daily, utc(2026, 3, 27, 12), utc(2026, 3, 28)},
      {"fire_at 0, Berlin summer", "Europe/Berlin", 0, Repeat::daily, utc(2026, 7, 1, 12), utc(2026, 7, 2)},
      {"before 1970, daily", "UTC", utc(1900, 1, 1, 6), Repeat::daily, utc(2026, 3, 27, 7), utc(2026, 3, 28, 6)},
      // Berlin: fixed 86,400 s steps across daylight saving.
      {"spring forward 09:00 CET → 10:00 CEST", "Europe/Berlin", utc(2026, 3, 28, 8), Repeat::daily, utc(2026, 3, 28, 8, 0, 7), utc(2026, 3, 29, 8)},
      {"fall back 09:00 CEST → 08:00 CET", "Europe/Berlin", utc(2026, 10, 24, 7), Repeat::daily, utc(2026, 10, 24, 7, 0, 7), utc(2026, 10, 25, 7)},
      {"weekdays Friday 23:30 over the fall-back weekend", "Europe/Berlin", utc(2026, 10, 23, 21, 30), Repeat::weekdays, utc(2026, 10, 23, 21, 30, 7), utc(2026, 10, 26, 21, 30)},
      // Monday 00:30 CEST is Sunday 22:30 UTC: the local weekday counts.
      {"Berlin Monday 00:30 stays", "Europe/Berlin", utc(2026, 6, 7, 22, 30), Repeat::weekdays, utc(2026, 6, 1), utc(2026, 6, 7, 22, 30)},
      {"the same instant in UTC is a Sunday", "UTC", utc(2026, 6, 7, 22, 30), Repeat::weekdays, utc(2026, 6, 1), utc(2026, 6, 8, 22, 30)},
      {"Berlin Saturday 00:30 is Friday in UTC", "Europe/Berlin", utc(2026, 6, 5, 22, 30), Repeat::weekdays, utc(2026, 6, 1), utc(2026, 6, 7, 22, 30)},
      // The ends of the 64-bit range: saturating, never overflowing.
      {"min, now min", "UTC", kMin, Repeat::daily, kMin, kMin + kDay},
      {"min, now just after", "UTC", kMin, Repeat::daily, kMin + 5, kMin + kDay},
      {"min, now max", "UTC", kMin, Repeat::daily, kMax, kMax},
      {"min, now max - 1", "UTC", kMin, Repeat::daily, kMax - 1, kMax},
      {"0, now max - 1", "UTC", 0, Repeat::daily, kMax - 1, kMax},
      {"0, weekdays, now max - 1", "UTC", 0, Repeat::weekdays, kMax - 1, kMax},
      {"max, now 0", "UTC", kMax, Repeat::daily, 0, kMax},
      {"max, weekdays, now 0", "UTC", kMax, Repeat::weekdays, 0, kMax},
      {"max, now max", "UTC", kMax, Repeat::daily, kMax, kMax},
      {"near max, one step fits", "UTC", kMax - 100'000, Repeat::daily, kMax - 90'000, kMax - 100'000 + kDay},
      {"near max, the step does not fit", "UTC", kMax - 50'000, Repeat::daily, kMax - 40'000, kMax},
      {"weekdays near max saturates", "Europe/Berlin", kMax - 3 * kDay, Repeat::weekdays, kMax - 1, kMax},
  };
  for (const NextCase& c : cases) {
    SCOPED_TRACE(c.what);
    // ScopedTz lives for one loop iteration, so each row runs in its own zone.
    ScopedTz tz(c.zone);
    // On failure both instants are printed as local text, which is easier to check than raw
    // seconds.
    EXPECT_EQ(next_fire_time(c.fire_at, c.repeat, c.now), c.expected)
        << local_text(next_fire_time(c.fire_at, c.repeat, c.now)) << " instead of " << local_text(c.expected);
  }
}

TEST(NextFireTime, LocalClockShiftsAcrossDaylightSaving) {
  ScopedTz tz("Europe/Berlin");
  // 09:00 CET on Saturday is 08:00 UTC; a day later 08:00 UTC reads 10:00 CEST, so the same step
  // keeps the UTC time and the local time moves.
  EXPECT_EQ(local_text(next_fire_time(utc(2026, 3, 28, 8), Repeat::daily, utc(2026, 3, 28, 8, 0, 7))),
            "2026-03-29 10:00:00 Sun");
  EXPECT_EQ(local_text(next_fire_time(utc(2026, 10, 24, 7), Repeat::daily, utc(2026, 10, 24, 7, 0, 7))),
            "2026-10-25 08:00:00 Sun");
  // 00:30 CEST on the day the clocks go back, plus 86,400 s, is 23:30 CET on the same local date.
  EXPECT_EQ(local_text(next_fire_time(utc(2026, 10, 24, 22, 30), Repeat::daily, utc(2026, 10, 24, 22, 30, 7))),
            "2026-10-25 23:30:00 Sun");
}

TEST(NextFireTime, FromTheMinimumTheResultIsTheFirstStepAfterNow) {
  ScopedTz tz("UTC");
  for (const std::int64_t now : {std::int64_t{-1}, std::int64_t{0}, utc(2026, 3, 27, 12), kMax / 2}) {
    // From kMin the answer must be the first whole-day offset from kMin that lies after now, so it
    // is at most one day past now.
    const std::int64_t t = next_fire_time(kMin, Repeat::daily, now);
    EXPECT_GT(t, now);
    EXPECT_LE(t - now, kDay);
    // For t of zero or more, t - kMin does not fit in int64, so the difference is taken in uint64,
    // where it is exact because it stays below 2^64.
    EXPECT_EQ((static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(kMin)) % kDay, 0u);
  }
}

TEST(NextFireTime, WeekdaysBeyondTheCalendarUseTheUtcWeekday) {
  ScopedTz tz("Europe/Berlin");
  // Years past what the C library can name: the result is still a whole number of days on and not on
  // a UTC weekend.
  const std::int64_t fire_at = kMax - 30 * kDay;
  // Thirty days of headroom keep the result below kMax, and now one second past fire_at forces at
  // least one step.
  const std::int64_t now = fire_at + 1;
  const std::int64_t t = next_fire_time(fire_at, Repeat::weekdays, now);
  // A saturated result would make the whole-day checks below meaningless, so the test stops there.
  ASSERT_LT(t, kMax);
  EXPECT_EQ((t - fire_at) % kDay, 0);
  // The worst case is a Friday fire_at, which moves to Monday, three days on.
  EXPECT_LE(t - fire_at, 3 * kDay);
  EXPECT_FALSE(falls_on_local_weekend(t));
}

// The day-by-day loop, on pseudo-random inputs with a fixed seed, in a bounded range (2000 to 2040).
TEST(NextFireTime, EqualsTheDayByDayLoopOnRandomInputs) {
  const std::int64_t lo = utc(2000, 1, 1);
  const std::int64_t span = utc(2040, 1, 1) - lo;
  const Repeat repeats[] = {Repeat::once, Repeat::daily, Repeat::weekdays};
  // The zones cover no daylight saving, northern and southern daylight saving, and a 30-minute
  // daylight-saving shift.
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe"}) {
    SCOPED_TRACE(zone);
    ScopedTz tz(zone);
    // A fixed seed draws the same 3000 cases for each zone on every run, so a failure can be
    // reproduced from the printed numbers.
    std::mt19937_64 rng(20260327);
    int mismatches = 0;
    for (int i = 0; i < 3000; ++i) {
      const std::int64_t fire_at = lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(span));
      std::int64_t now = 0;
      // i % 3 picks the kind of now: anywhere in the range, from two days before to eight days
      // after fire_at, or within one second of fire_at, where the strict "after now" rule decides
      // the result.
      switch (i % 3) {
        case 0: now = lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(span)); break;  // anywhere
        case 1: now = fire_at + static_cast<std::int64_t>(rng() % (10 * kDay)) - 2 * kDay; break;       // near
        default: now = fire_at + static_cast<std::int64_t>(rng() % 3) - 1; break;                       // at
      }
      const Repeat repeat = repeats[rng() % 3];
      const std::int64_t want = reference_next_fire_time(fire_at, repeat, now);
      const std::int64_t got = next_fire_time(fire_at, repeat, now);
      // Only the first five mismatches are printed, so the output stays short; the total is still
      // counted and checked after the loop.
      if (got != want && ++mismatches <= 5) {
        ADD_FAILURE() << "fire_at=" << fire_at << " now=" << now << " repeat=" << repeat_name(repeat)
                      << ": " << got << " instead of " << want;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// ---------------------------------------------------------------------------------------------------
// The stored list: insert, scan, write-back

class ReminderStore : public ::testing::Test {
 protected:
  // Each fixture runs in its own zone, Berlin unless a subclass passes another, and logs into the
  // temp directory. The body runs after all members are built, so dir_ already exists here.
  explicit ReminderStore(const char* zone = "Europe/Berlin") : tz_(zone) { log_.set_path(dir_ / "wimbler.log"); }

  // Replaces the list in memory under the settings mutex without writing the file, so saved()
  // stays false until a scan writes.
  void store(std::vector<Reminder> list) {
    std::lock_guard lock(state_->settings_mutex);
    state_->settings.reminders = std::move(list);
  }
  std::vector<Reminder> stored() const { return settings_snapshot(*state_).reminders; }
  // The settings file exists only once something has saved the settings into the temp directory.
  bool saved() const { return std::filesystem::exists(path_); }
  std::vector<Reminder> saved_reminders() const {
    // Parses the file the way it would be loaded; a parse error fails the test and yields an empty
    // list.
    auto s = settings_from_json_text(test::read_file(path_));
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error());
    return s.ok() ? s->reminders : std::vector<Reminder>{};
  }
  // The scan as the main loop calls it: under the RuntimeState mutex.
  std::vector<Reminder> scan(std::int64_t now) {
    std::lock_guard lock(state_->runtime_mutex);
    return scan_reminders(*state_, now, log_);
  }

  // Members are built in declaration order: the zone is set first, path_ needs dir_, and state_
  // needs path_, so these members must keep this order.
  ScopedTz tz_;
  test::TempDir dir_;
  std::filesystem::path path_ = dir_ / "settings.json";
  LogFile log_;
  // state_ starts from default settings and is bound to path_, whose file saved() and
  // saved_reminders() read.
  std::unique_ptr<AppState> state_ = std::make_unique<AppState>(path_, Settings::defaults(), "1.4.0",
                                                                RuntimeState::initial(1'800'000'000));
};

class ReminderStoreUtc : public ReminderStore {
 protected:
  // The same fixture in UTC, where local text and UTC agree, so expectations can be read directly.
  ReminderStoreUtc() : ReminderStore("UTC") {}
};

// Insertion keeps the list sorted by fire_at and places a new record after existing ones with the
// same time: b1, b2 and b3 were added in that order at 200 and stay so. The file written matches
// memory.
TEST_F(ReminderStore, AddSortsByTimeKeepsInsertionOrderOfEqualTimesAndSaves) {
  add_reminder_sorted(*state_, rem("c", 300, Repeat::once), log_);
  add_reminder_sorted(*state_, rem("a", 100, Repeat::daily), log_);
  add_reminder_sorted(*state_, rem("b1", 200, Repeat::once), log_);
  add_reminder_sorted(*state_, rem("b2", 200, Repeat::weekdays), log_);
  add_reminder_sorted(*state_, rem("b3", 200, Repeat::once), log_);
  EXPECT_EQ(ids(stored()), (std::vector<std::string>{"a", "b1", "b2", "b3", "c"}));
  EXPECT_EQ(saved_reminders(), stored());
}

// This list is out of order, as a scan can leave it; adding re-sorts it, so late ends up after the
// new mid.
TEST_F(ReminderStore, AddSortsAListThatScansLeftOutOfOrder) {
  store({rem("late", 900, Repeat::daily), rem("early", 100, Repeat::once)});
  add_reminder_sorted(*state_, rem("mid", 500, Repeat::once), log_);
  EXPECT_EQ(ids(stored()), (std::vector<std::string>{"early", "mid", "late"}));
}

TEST_F(ReminderStoreUtc, DailyAtNineRungAtNineOhSevenMovesToTomorrowNine) {
  store({rem("d", utc(2026, 3, 23, 9), Repeat::daily)});
  // 09:00:07 is seven seconds past fire_at, so the reminder is due. The returned copy is the
  // record as it came due, while the stored record moves a day on and records now as last_fired.
  const std::vector<Reminder> rung = scan(utc(2026, 3, 23, 9, 0, 7));
  ASSERT_EQ(rung.size(), 1u);
  EXPECT_EQ(rung[0], rem("d", utc(2026, 3, 23, 9), Repeat::daily));  // as it came due
  const std::vector<Reminder> want = {rem("d", utc(2026, 3, 24, 9), Repeat::daily, utc(2026, 3, 23, 9, 0, 7))};
  EXPECT_EQ(stored(), want);
  EXPECT_EQ(saved_reminders(), want);
}

TEST_F(ReminderStore, DailyAtNineRungAtNineOhSevenInBerlin) {
  store({rem("d", utc(2026, 3, 23, 8), Repeat::daily)});  // 09:00 CET
  ASSERT_EQ(scan(utc(2026, 3, 23, 8, 0, 7)).size(), 1u);
  const Reminder r = stored().at(0);
  // Before the clocks change on 29 March, Berlin is UTC+1, so 08:00 UTC is 09:00 CET on both days.
  EXPECT_EQ(local_text(*r.last_fired), "2026-03-23 09:00:07 Mon");
  EXPECT_EQ(local_text(r.fire_at), "2026-03-24 09:00:00 Tue");
}

TEST_F(ReminderStore, WeekdaysRungOnFridayMovesToMonday) {
  store({rem("w", utc(2026, 3, 27, 8), Repeat::weekdays)});  // Friday 09:00 CET
  // Steps of 86,400 s from Friday skip Saturday and Sunday and land on Monday, three days on.
  ASSERT_EQ(ids(scan(utc(2026, 3, 27, 8, 0, 7))), std::vector<std::string>{"w"});
  const Reminder r = stored().at(0);
  EXPECT_EQ(local_text(r.fire_at), "2026-03-30 10:00:00 Mon");  // the same UTC time, now in CEST
  EXPECT_EQ(local_text(*r.last_fired), "2026-03-27 09:00:07 Fri");
}

TEST_F(ReminderStoreUtc, WeekdaysRungOnFridayMovesToMondaySameTime) {
  store({rem("w", utc(2026, 3, 27, 9), Repeat::weekdays)});
  ASSERT_EQ(scan(utc(2026, 3, 27, 9, 0, 7)).size(), 1u);
  EXPECT_EQ(local_text(stored().at(0).fire_at), "2026-03-30 09:00:00 Mon");
}

TEST_F(ReminderStoreUtc, WeekdaysOnASaturdayIsNotRungAndMovesToMonday) {
  // It last rang on Friday; Saturday's occurrence is due at 09:00:07, but a weekdays reminder does
  // not ring on a weekend.
  store({rem("w", utc(2026, 3, 28, 9), Repeat::weekdays, utc(2026, 3, 27, 9, 0, 7))});
  EXPECT_TRUE(scan(utc(2026, 3, 28, 9, 0, 7)).empty());
  const std::vector<Reminder> want = {rem("w", utc(2026, 3, 30, 9), Repeat::weekdays, utc(2026, 3, 27, 9, 0, 7))};
  EXPECT_EQ(stored(), want);  // last_fired unchanged: it did not ring
  EXPECT_EQ(saved_reminders(), want);
  EXPECT_TRUE(scan(utc(2026, 3, 29, 12)).empty());  // nothing on Sunday either
  // Monday 09:00:03 is past fire_at and on a weekday, so it rings.
  EXPECT_EQ(ids(scan(utc(2026, 3, 30, 9, 0, 3))), std::vector<std::string>{"w"});
}

TEST_F(ReminderStore, OneOffMissedWhileClosedRingsOnceAndIsRemoved) {
  // once is three days overdue when the program starts, and later lies in April and is left as it
  // is.
  store({rem("once", utc(2026, 3, 20, 17), Repeat::once), rem("later", utc(2026, 4, 1), Repeat::once)});
  const std::int64_t start = utc(2026, 3, 23, 8);
  const std::vector<Reminder> rung = scan(start + 5);  // the first scan, 5 s after start
  EXPECT_EQ(rung, std::vector<Reminder>{rem("once", utc(2026, 3, 20, 17), Repeat::once)});
  EXPECT_EQ(ids(stored()), std::vector<std::string>{"later"});
  EXPECT_EQ(ids(saved_reminders()), std::vector<std::string>{"later"});
  // Fifteen seconds later the one-off is gone, so it does not ring twice.
  EXPECT_TRUE(scan(start + 20).empty());
}

TEST_F(ReminderStore, RepeatingReminderMissedForDaysRingsOnceAndMovesAfterNow) {
  // Missed since 1 March, it rings once rather than once per missed day, and fire_at jumps
  // straight to the first occurrence after now.
  store({rem("d", utc(2026, 3, 1, 8), Repeat::daily)});
  const std::int64_t now = utc(2026, 3, 23, 12);
  EXPECT_EQ(scan(now).size(), 1u);
  EXPECT_EQ(stored().at(0).fire_at, utc(2026, 3, 24, 8));
  EXPECT_TRUE(scan(now + 15).empty());
}

TEST_F(ReminderStoreUtc, SameDateSkipMovesARepeatingReminderOn) {
  // The clock was set back: fire_at 09:00 today, and it already rang today at 09:30.
  store({rem("d", utc(2026, 3, 23, 9), Repeat::daily, utc(2026, 3, 23, 9, 30)),
         rem("w", utc(2026, 3, 23, 9), Repeat::weekdays, utc(2026, 3, 23, 9, 30))});
  // Both are due at 10:00, but their fire_at lies on the same local date as last_fired, so neither
  // rings; both still move a day on, and the change is saved.
  EXPECT_TRUE(scan(utc(2026, 3, 23, 10)).empty());
  const std::vector<Reminder> want = {rem("d", utc(2026, 3, 24, 9), Repeat::daily, utc(2026, 3, 23, 9, 30)),
                                      rem("w", utc(2026, 3, 24, 9), Repeat::weekdays, utc(2026, 3, 23, 9, 30))};
  EXPECT_EQ(stored(), want);
  EXPECT_EQ(saved_reminders(), want);
  EXPECT_EQ(scan(utc(2026, 3, 24, 9, 0, 5)).size(), 2u);  // and it rings the next day again
}

TEST_F(ReminderStoreUtc, SameDateSkipDropsAOneOffWithoutRinging) {
  // A one-off that already rang on its own date is dropped without ringing, and the empty list is
  // saved.
  store({rem("o", utc(2026, 3, 23, 9), Repeat::once, utc(2026, 3, 23, 9, 30))});
  EXPECT_TRUE(scan(utc(2026, 3, 23, 10)).empty());
  EXPECT_TRUE(stored().empty());
  EXPECT_TRUE(saved_reminders().empty());
}

TEST_F(ReminderStore, SameDateSkipAfterTheClocksGoBackDoesNotStickTheReminder) {
  // Daily at 00:30 CEST on Sunday 2026-10-25, the day the clocks go back.
  store({rem("d", utc(2026, 10, 24, 22, 30), Repeat::daily)});
  // 00:30 CEST is 22:30 UTC the evening before. One 86,400 s step lands on 22:30 UTC on 25
  // October, which after the change to CET reads 23:30 on the same local date on which it rang.
  ASSERT_EQ(scan(utc(2026, 10, 24, 22, 30, 7)).size(), 1u);
  EXPECT_EQ(local_text(stored().at(0).fire_at), "2026-10-25 23:30:00 Sun");  // the same local date
  // At 23:30 CET it lies on the date it last rang: no ring, but it moves on instead of being due for ever.
  EXPECT_TRUE(scan(utc(2026, 10, 25, 22, 30, 7)).empty());
  EXPECT_EQ(local_text(stored().at(0).fire_at), "2026-10-26 23:30:00 Mon");
  EXPECT_EQ(local_text(*stored().at(0).last_fired), "2026-10-25 00:30:07 Sun");
  // A scan 15 s later finds it in the future.
  EXPECT_TRUE(scan(utc(2026, 10, 25, 22, 30, 22)).empty());
  // The next evening it rings normally and steps on again.
  EXPECT_EQ(scan(utc(2026, 10, 26, 22, 30, 7)).size(), 1u);
  EXPECT_EQ(local_text(stored().at(0).fire_at), "2026-10-27 23:30:00 Tue");
}

// 09:00 CET is 08:00 UTC. From 29 March that instant reads 10:00 CEST, so the reminder rings at
// 10:00 local time from then on.
TEST_F(ReminderStore, DailyAtNineAcrossSpringForwardRingsAtTenAfterwards) {
  store({rem("d", utc(2026, 3, 28, 8), Repeat::daily)});  // Saturday 09:00 CET
  ASSERT_EQ(scan(utc(2026, 3, 28, 8, 0, 7)).size(), 1u);
  EXPECT_EQ(local_text(stored().at(0).fire_at), "2026-03-29 10:00:00 Sun");
  EXPECT_TRUE(scan(utc(2026, 3, 29, 7, 0, 7)).empty());  // 09:00 CEST: not yet due
  ASSERT_EQ(scan(utc(2026, 3, 29, 8, 0, 7)).size(), 1u);
  EXPECT_EQ(local_text(stored().at(0).fire_at), "2026-03-30 10:00:00 Mon");
}

TEST_F(ReminderStore, DailyAtNineAcrossFallBackRingsAtEightAfterwards) {
  // 09:00 CEST is 07:00 UTC, which reads 08:00 CET after the clocks go back on 25 October.
  store({rem("d", utc(2026, 10, 24, 7), Repeat::daily)});  // Saturday 09:00 CEST
  ASSERT_EQ(scan(utc(2026, 10, 24, 7, 0, 7)).size(), 1u);
  EXPECT_EQ(local_text(stored().at(0).fire_at), "2026-10-25 08:00:00 Sun");
}

TEST_F(ReminderStore, DisabledReminderIsNeitherRungNorMovedAndNothingIsSaved) {
  // off is weeks overdue but disabled, and future is not yet due.
  const std::vector<Reminder> list = {rem("off", utc(2026, 3, 1, 8), Repeat::daily, std::nullopt, false),
                                      rem("future", utc(2026, 4, 1, 8), Repeat::once)};
  store(list);
  EXPECT_TRUE(scan(utc(2026, 3, 23, 12)).empty());
  EXPECT_EQ(stored(), list);
  // Nothing changed, so the file is not written at all.
  EXPECT_FALSE(saved());
}

TEST_F(ReminderStore, ReenabledReminderInThePastRingsAtTheNextScan) {
  store({rem("w", utc(2026, 3, 2, 8), Repeat::weekdays, std::nullopt, false)});
  // While it is disabled, the overdue record stays where it is.
  EXPECT_TRUE(scan(utc(2026, 3, 27, 12)).empty());
  {
    std::lock_guard lock(state_->settings_mutex);  // toggle_reminder
    state_->settings.reminders[0].enabled = true;
  }
  // Friday 12:00:15 UTC is past 08:00, so the next weekday occurrence at 08:00 UTC is Monday,
  // which reads 10:00 after the spring change.
  EXPECT_EQ(ids(scan(utc(2026, 3, 27, 12, 0, 15))), std::vector<std::string>{"w"});
  EXPECT_EQ(local_text(stored().at(0).fire_at), "2026-03-30 10:00:00 Mon");
}

TEST_F(ReminderStore, DueRemindersRingInListOrderAndTheListIsNotResorted) {
  // d is stored after c although it is earlier, so the rung order shows list order rather than
  // time order.
  store({rem("a", utc(2026, 3, 23, 7), Repeat::daily), rem("b", utc(2026, 3, 23, 8), Repeat::once),
         rem("c", utc(2026, 3, 23, 9), Repeat::once), rem("d", utc(2026, 3, 23, 8, 30), Repeat::weekdays)});
  // At 08:30:07 a, b and d are due and c is not. b is a one-off and is removed, and a steps to
  // tomorrow 07:00 but keeps its place ahead of c.
  const std::vector<Reminder> rung = scan(utc(2026, 3, 23, 8, 30, 7));
  EXPECT_EQ(ids(rung), (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(ids(stored()), (std::vector<std::string>{"a", "c", "d"}));  // a now after c: not re-sorted
  EXPECT_EQ(stored().at(0).fire_at, utc(2026, 3, 24, 7));
}

TEST_F(ReminderStore, TheRungCopyKeepsItsPreviousLastFired) {
  store({rem("d", utc(2026, 3, 23, 8), Repeat::daily, utc(2026, 3, 22, 8, 0, 3))});
  const std::vector<Reminder> rung = scan(utc(2026, 3, 23, 8, 0, 7));
  ASSERT_EQ(rung.size(), 1u);
  // The copy handed back for ringing still holds the previous last_fired and fire_at; only the
  // stored record gets the new values.
  EXPECT_EQ(rung[0].last_fired, utc(2026, 3, 22, 8, 0, 3));
  EXPECT_EQ(rung[0].fire_at, utc(2026, 3, 23, 8));
  EXPECT_EQ(stored().at(0).last_fired, utc(2026, 3, 23, 8, 0, 7));
}

TEST_F(ReminderStore, AFiredOneOffLeftInTheFileIsDropped) {
  // stale is a one-off with last_fired set, so it has already rung. It is dropped at the scan even
  // though its fire_at is in the future, and the file is rewritten.
  store({rem("stale", utc(2026, 4, 1), Repeat::once, utc(2026, 3, 1)), rem("keep", utc(2026, 4, 2), Repeat::once)});
  EXPECT_TRUE(scan(utc(2026, 3, 23)).empty());
  EXPECT_EQ(ids(stored()), std::vector<std::string>{"keep"});
  EXPECT_EQ(ids(saved_reminders()), std::vector<std::string>{"keep"});
}

TEST_F(ReminderStore, NothingDueNothingSaved) {
  store({rem("future", utc(2026, 4, 1, 8), Repeat::daily)});
  EXPECT_TRUE(scan(utc(2026, 3, 23, 12)).empty());
  EXPECT_FALSE(saved());
}

TEST_F(ReminderStore, FitsTheMainLoopsScanAction) {
  store({rem("d", utc(2026, 3, 23, 8), Repeat::daily)});
  // Only the log and the scan action are set, so decide_tick runs with the reminder scan alone.
  MainLoopActions actions;
  actions.log = &log_;
  actions.scan_reminders = reminder_scan_action(log_);
  const std::int64_t now = utc(2026, 3, 23, 8, 0, 7);
  // The scan is due exactly now, and the update check lies far in the future, so it plays no part
  // in this tick.
  state_->runtime.next_reminder_scan = now;
  state_->runtime.next_update_check = now + 1'000'000;
  const TickDecisions d = decide_tick(*state_, now, actions);
  ASSERT_EQ(d.ring.size(), 1u);
  EXPECT_EQ(d.ring[0].reminder.id, "d");
  // Rings that come from a scan are not marked as tests.
  EXPECT_FALSE(d.ring[0].test);
  // After the scan, the next one is scheduled 15 s later.
  EXPECT_EQ(state_->runtime.next_reminder_scan, now + 15);
  EXPECT_EQ(stored().at(0).fire_at, utc(2026, 3, 24, 8));
}

// ---------------------------------------------------------------------------------------------------
// The plan over a snapshot and its write-back by id onto the list as it is stored then

TEST(ReminderWriteBack, ACommandsChangeBetweenSnapshotAndWriteBackSurvives) {
  ScopedTz tz("UTC");
  const std::int64_t now = utc(2026, 3, 23, 9, 0, 7);
  const std::vector<Reminder> snapshot = {
      rem("once", utc(2026, 3, 23, 9), Repeat::once),    // rings, is removed
      rem("daily", utc(2026, 3, 23, 9), Repeat::daily),  // rings, moves on
      rem("gone", utc(2026, 3, 23, 9), Repeat::daily),   // rings, but is removed by a command meanwhile
      rem("future", utc(2026, 3, 24, 9), Repeat::once),  // untouched
  };
  // The plan is computed from the snapshot alone; it lists what rang and the changes to write
  // back.
  const ReminderScanPlan plan = plan_reminder_scan(snapshot, now);
  EXPECT_EQ(ids(plan.rung), (std::vector<std::string>{"once", "daily", "gone"}));

  // Meanwhile, on the event-loop thread: remove_reminder("gone"), toggle_reminder("daily", false),
  // toggle_reminder("future", false), add_reminder("new").
  std::vector<Reminder> stored = snapshot;
  // Mirrors the commands: erasing index 2 drops gone, so daily and future move to indexes 1 and 2
  // and are disabled, and then new is put first.
  stored.erase(stored.begin() + 2);
  stored[1].enabled = false;
  stored[2].enabled = false;
  stored.insert(stored.begin(), rem("new", utc(2026, 3, 23, 8), Repeat::once));

  // Changes are matched by id onto the list as it stands. once is removed; daily moves on and gets
  // last_fired now but keeps the disabled flag set in between; gone has no record, so its change
  // has no effect; new and future are left as they are.
  apply_reminder_changes(stored, plan.changes);
  const std::vector<Reminder> want = {
      rem("new", utc(2026, 3, 23, 8), Repeat::once),
      rem("daily", utc(2026, 3, 24, 9), Repeat::daily, now, false),
      rem("future", utc(2026, 3, 24, 9), Repeat::once, std::nullopt, false),
  };
  EXPECT_EQ(stored, want);
}

TEST(ReminderWriteBack, AFiredOneOffToggledOffMeanwhileIsStillRemoved) {
  ScopedTz tz("UTC");
  const std::vector<Reminder> snapshot = {rem("o", 1000, Repeat::once)};
  // The one-off at 1000 is due at 2000 and rings, so its planned change removes it.
  const ReminderScanPlan plan = plan_reminder_scan(snapshot, 2000);
  std::vector<Reminder> stored = snapshot;
  stored[0].enabled = false;
  apply_reminder_changes(stored, plan.changes);
  EXPECT_TRUE(stored.empty());  // it rang; the next scan would drop it anyway
}

TEST(ReminderWriteBack, ARecordRescheduledMeanwhileKeepsItsNewTime) {
  ScopedTz tz("UTC");
  const std::vector<Reminder> snapshot = {rem("d", 1000, Repeat::daily)};
  // The plan moves d from 1000 to 1000 + kDay.
  const ReminderScanPlan plan = plan_reminder_scan(snapshot, 2000);
  ASSERT_EQ(plan.changes.size(), 1u);
  std::vector<Reminder> stored = {rem("d", 5000, Repeat::daily)};
  apply_reminder_changes(stored, plan.changes);
  // The stored record no longer has the fire_at the change was planned from, so it keeps 5000 and
  // gains no last_fired.
  EXPECT_EQ(stored, std::vector<Reminder>{rem("d", 5000, Repeat::daily)});
}

TEST(ReminderWriteBack, DuplicateIdsEachTakeTheirOwnChange) {
  ScopedTz tz("UTC");
  // Three records share one id: two dailies at 1000 and a one-off at 1500, all due at 2000.
  const std::vector<Reminder> snapshot = {rem("x", 1000, Repeat::daily), rem("x", 1500, Repeat::once),
                                          rem("x", 1000, Repeat::daily)};
  const ReminderScanPlan plan = plan_reminder_scan(snapshot, 2000);
  EXPECT_EQ(plan.rung.size(), 3u);
  std::vector<Reminder> stored = snapshot;
  apply_reminder_changes(stored, plan.changes);
  // Each daily moves to 1000 + kDay with last_fired 2000, and the one-off is removed, so changes
  // that share an id are not merged.
  const std::vector<Reminder> want = {rem("x", 1000 + kDay, Repeat::daily, 2000),
                                      rem("x", 1000 + kDay, Repeat::daily, 2000)};
  EXPECT_EQ(stored, want);
}

TEST(ReminderWriteBack, PlanListsOnlyWhatChanged) {
  ScopedTz tz("UTC");
  const std::int64_t now = utc(2026, 3, 28, 9, 0, 7);  // Saturday
  // future is not due and off is disabled, so neither yields a change; weekend is due on a
  // Saturday and only moves; rings is due and rings.
  const std::vector<Reminder> snapshot = {
      rem("future", now + 60, Repeat::daily),
      rem("off", now - 60, Repeat::daily, std::nullopt, false),
      rem("weekend", utc(2026, 3, 28, 9), Repeat::weekdays),
      rem("rings", utc(2026, 3, 28, 9), Repeat::daily),
  };
  const ReminderScanPlan plan = plan_reminder_scan(snapshot, now);
  // Each change holds the id, the fire_at it was planned from, a flag that is false in both rows,
  // the new fire_at, and the new last_fired, which stays empty for the record that did not ring.
  const std::vector<ReminderChange> want = {
      {"weekend", utc(2026, 3, 28, 9), false, utc(2026, 3, 30, 9), std::nullopt},
      {"rings", utc(2026, 3, 28, 9), false, utc(2026, 3, 29, 9), now},
  };
  EXPECT_EQ(plan.changes, want);
  EXPECT_EQ(ids(plan.rung), std::vector<std::string>{"rings"});
  // With only future and off in the snapshot, the plan has nothing to write back.
  EXPECT_FALSE(plan_reminder_scan({snapshot[0], snapshot[1]}, now).changed());
}

}  // namespace
}  // namespace wimbler
