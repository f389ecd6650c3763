/*
 * Tests the conversion between Settings and its JSON file text. Writing a known record must match
 * a stored golden file exactly, and reading that text back must give an equal record. Reading
 * follows strict rules: wrong types, out-of-range or non-integer numbers, duplicate keys, a
 * byte-order mark or trailing text reject the whole document. A fixed clock is passed to the
 * reader because missing fields come from Settings::defaults, which stamps times from it. The last
 * tests cover a guard block read on its own and the JSON form of a single reminder.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "platform/fake/fixed_clock.hpp"
#include "state/settings_json.hpp"
#include "support/temp_dir.hpp"

namespace wimbler {
namespace {

// A time in seconds; the clocks take milliseconds, hence kNow * 1000, and the defaults store it
// back as seconds.
constexpr std::int64_t kNow = 1'765'000'000;

// Sets fields away from their defaults so the golden file and the round trip exercise them. The
// message mixes a quote, a backslash, a line feed, a control byte and non-ASCII text to test
// escaping. guard.seconds is reset to cover an empty optional.
Settings known_record() {
  Settings s;
  s.stats_sid = "0123456789abcdef";
  s.first_launch = 1'700'000'000;
  s.pet_count = 3;
  s.guard = GuardConfig::defaults();
  s.guard.presets = {"youtube", "x"};
  s.guard.custom = {"example.com"};
  s.guard.seconds.reset();
  s.health = HealthConfig{true, 45, 1'700'000'100, 2};
  Reminder r;
  r.id = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
  r.message = "Stretch \"now\"\\\n\x01\u00e9 \U0001F436";
  r.fire_at = 1'700'003'600;
  r.repeat = Repeat::daily;
  r.enabled = true;
  r.icon = "\U0001F436";
  s.reminders = {r};
  s.size_factor = 1.0;
  s.guard_resume = GuardResume{12.5, 1'700'000'050, 1'700'000'060};
  s.update_announce = "1.4.1";
  s.install_sent = true;
  s.pet = "cat";
  s.pet_chosen = true;
  return s;
}

// The comparison is byte for byte, so key order, indentation and escaping are all fixed. Any
// change to the writer's layout must be matched in the data file.
TEST(SettingsJson, WritesTheKnownRecordByteForByte) {
  const std::string golden = test::read_file(WIMBLER_TEST_DATA "/settings_known.json");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(settings_to_json_text(known_record()), golden);
}

// The round trip also shows that reading keeps fields the text sets, such as stats_sid, instead of
// replacing them with fresh defaults.
TEST(SettingsJson, ReadsBackWhatItWrites) {
  fake::FixedClock clock(kNow * 1000);
  auto back = settings_from_json_text(settings_to_json_text(known_record()), clock);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, known_record());
}

// Two default records from the same clock must differ in stats_sid, so the id does not come from
// the clock alone. Both timestamps take the clock's second, kNow.
TEST(SettingsJson, DefaultsAreFreshAndComplete) {
  fake::FixedClock clock(kNow * 1000);
  const Settings a = Settings::defaults(clock);
  const Settings b = Settings::defaults(clock);
  EXPECT_TRUE(std::regex_match(a.stats_sid, std::regex("[0-9a-f]{16}")));
  EXPECT_NE(a.stats_sid, b.stats_sid);
  EXPECT_EQ(a.first_launch, kNow);
  EXPECT_EQ(a.health.last_fired, kNow);
  EXPECT_EQ(a.guard.presets, (std::vector<std::string>{"youtube", "x", "instagram", "tiktok"}));
  EXPECT_EQ(a.guard.seconds, 300u);
  EXPECT_EQ(a.guard.minutes, 5u);
  EXPECT_EQ(a.guard.countdown, 15u);
  EXPECT_EQ(a.size_factor, 0.5);
  EXPECT_TRUE(a.auto_update);
  EXPECT_EQ(a.pet, "dog");
  EXPECT_EQ(a.health.interval, 45u);
  EXPECT_FALSE(a.guard_resume.has_value());
}

// A document and what must come of it: a check on the record read, or nullptr for a failure.
struct Case {
  const char* name;
  std::string text;
  std::function<void(const Settings&)> check;
};

// The five keys a reminder must have; cases append optional keys after it to test each alone.
const std::string kReminder = R"("id":"ab","message":"m","fire_at":5,"repeat":"once","enabled":true)";

// The fixed clock makes defaults filled in for missing keys the same in every case.
TEST(SettingsJson, ReadsDocumentsByTheStrictRules) {
  fake::FixedClock clock(kNow * 1000);
  const Case cases[] = {
      {"empty object is the defaults", "{}",
       [](const Settings& s) {
         // stats_sid is copied from the result because each defaults call draws a new one;
         // everything else must equal the defaults.
         Settings d = Settings::defaults(fake::FixedClock(kNow * 1000));
         d.stats_sid = s.stats_sid;
         EXPECT_EQ(s, d);
         EXPECT_EQ(s.stats_sid.size(), 16u);
       }},
      {"guard with only minutes", R"({"guard":{"minutes":10}})",
       [](const Settings& s) {
         // A guard object read from the file has no seconds unless the key is given, unlike
         // Settings::defaults, which sets 300.
         GuardConfig g = GuardConfig::defaults();
         g.minutes = 10;
         g.seconds.reset();
         EXPECT_EQ(s.guard, g);
       }},
      {"empty guard has no seconds", R"({"guard":{}})", [](const Settings& s) { EXPECT_FALSE(s.guard.seconds); }},
      {"seconds null", R"({"guard":{"seconds":null}})", [](const Settings& s) { EXPECT_FALSE(s.guard.seconds); }},
      {"seconds 0", R"({"guard":{"seconds":0}})", [](const Settings& s) { EXPECT_EQ(s.guard.seconds, 0u); }},
      {"uint32 max", R"({"pet_count":4294967295})", [](const Settings& s) { EXPECT_EQ(s.pet_count, 4294967295u); }},
      {"int64 extremes", R"({"first_launch":-9223372036854775808,"health":{"last_fired":9223372036854775807}})",
       [](const Settings& s) {
         // Both int64 ends are read exactly; one past the maximum is a failure case below.
         EXPECT_EQ(s.first_launch, std::numeric_limits<std::int64_t>::min());
         EXPECT_EQ(s.health.last_fired, std::numeric_limits<std::int64_t>::max());
       }},
      {"unknown keys skipped", R"({"zzz":{"a":[1,{"b":null}]},"guard":{"extra":[]},"pet":"bird"})",
       [](const Settings& s) { EXPECT_EQ(s.pet, "bird"); }},
      {"integer size factor", R"({"size_factor":1})", [](const Settings& s) { EXPECT_EQ(s.size_factor, 1.0); }},
      {"reminder with only required keys", "{\"reminders\":[{" + kReminder + "}]}",
       [](const Settings& s) {
         // Optional reminder keys may be absent or null, except health, which a later case rejects
         // when null.
         ASSERT_EQ(s.reminders.size(), 1u);
         EXPECT_FALSE(s.reminders[0].last_fired);
         EXPECT_FALSE(s.reminders[0].health);
         EXPECT_FALSE(s.reminders[0].icon);
       }},
      {"reminder optionals as null", "{\"reminders\":[{" + kReminder + R"(,"last_fired":null,"icon":null}]})",
       [](const Settings& s) { EXPECT_FALSE(s.reminders.at(0).icon); }},
      {"guard_resume null", R"({"guard_resume":null})", [](const Settings& s) { EXPECT_FALSE(s.guard_resume); }},
      {"guard_resume integer accumulated", R"({"guard_resume":{"accumulated":4,"last_seen":0,"at":9}})",
       [](const Settings& s) { EXPECT_EQ(s.guard_resume, (GuardResume{4.0, 0, 9})); }},
      {"update_announce null", R"({"update_announce":null})", [](const Settings& s) { EXPECT_FALSE(s.update_announce); }},
      {"line feed after the brace", "{}\n", [](const Settings&) {}},

      {"null document", "null", nullptr},
      {"array document", "[]", nullptr},
      {"stray comma", "{},", nullptr},
      {"other text after the brace", "{}x", nullptr},
      {"pet null", R"({"pet":null})", nullptr},
      {"pet_count negative", R"({"pet_count":-1})", nullptr},
      {"pet_count with fraction", R"({"pet_count":1.5})", nullptr},
      {"pet_count 1.0", R"({"pet_count":1.0})", nullptr},
      {"pet_count exponent", R"({"pet_count":1e2})", nullptr},
      {"pet_count above uint32", R"({"pet_count":4294967296})", nullptr},
      {"first_launch above int64", R"({"first_launch":9223372036854775808})", nullptr},
      {"auto_update as string", R"({"auto_update":"true"})", nullptr},
      {"auto_update as number", R"({"auto_update":1})", nullptr},
      {"repeat unknown", "{\"reminders\":[{" + std::string(R"("id":"a","message":"m","fire_at":5,"repeat":"Daily","enabled":true)") + "}]}", nullptr},
      {"reminder without enabled", R"({"reminders":[{"id":"a","message":"m","fire_at":5,"repeat":"once"}]})", nullptr},
      {"reminder health null", "{\"reminders\":[{" + kReminder + R"(,"health":null}]})", nullptr},
      {"reminders not a list", R"({"reminders":{}})", nullptr},
      {"guard_resume without at", R"({"guard_resume":{"accumulated":1.0,"last_seen":0}})", nullptr},
      {"presets with a number", R"({"guard":{"presets":["x",1]}})", nullptr},
      {"guard null", R"({"guard":null})", nullptr},
      {"health index negative", R"({"health":{"index":-1}})", nullptr},
      {"size_factor as string", R"({"size_factor":"0.5"})", nullptr},
      {"duplicate top-level key", R"({"pet":"dog","pet":"cat"})", nullptr},
      {"duplicate key in a skipped value", R"({"zzz":{"a":1,"a":2}})", nullptr},
      {"byte-order mark", "\xEF\xBB\xBF{}", nullptr},
      {"huge double", R"({"size_factor":1e999})", nullptr},
      {"keys are case-sensitive: wrong-case key is skipped, not read", R"({"Pet":null})", [](const Settings& s) { EXPECT_EQ(s.pet, "dog"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = settings_from_json_text(c.text, clock);
    // A case with a check must parse and then pass it; a case without one must fail, whatever the
    // error.
    if (c.check) {
      ASSERT_TRUE(r.ok()) << r.error();
      c.check(*r);
    } else {
      EXPECT_FALSE(r.ok());
    }
  }
}

// Unknown keys are accepted on read but not kept in Settings, so the next write loses them. The
// one-argument form of the reader is used here.
TEST(SettingsJson, UnknownKeysAreDroppedOnTheNextWrite) {
  auto r = settings_from_json_text(R"({"legacy":{"deep":[1,2]},"pet":"cat"})");
  ASSERT_TRUE(r.ok());
  const std::string text = settings_to_json_text(*r);
  EXPECT_EQ(text.find("legacy"), std::string::npos);
  // The search relies on the writer's space after the colon.
  EXPECT_NE(text.find("\"pet\": \"cat\""), std::string::npos);
}

// Read alone, a guard block fills missing keys from GuardConfig's own defaults: four presets and
// minutes 5. As in a full document, there are no seconds. A null value or a non-object is
// rejected.
TEST(SettingsJson, GuardConfigAloneFollowsItsOwnDefaults) {
  auto g = guard_config_from_json(nlohmann::json::parse(R"({"countdown":30})"));
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->countdown, 30u);
  EXPECT_EQ(g->minutes, 5u);
  EXPECT_FALSE(g->seconds);
  EXPECT_EQ(g->presets.size(), 4u);
  EXPECT_FALSE(guard_config_from_json(nlohmann::json::parse(R"({"enabled":null})")).ok());
  EXPECT_FALSE(guard_config_from_json(nlohmann::json::parse("[]")).ok());
}

// Unset optionals still appear: icon as null and health as false. enabled is true without being
// set, so true is Reminder's default.
TEST(SettingsJson, ReminderReplyHasTheEightKeys) {
  Reminder r;
  r.id = "ab";
  r.message = "Drink";
  r.fire_at = 42;
  r.repeat = Repeat::weekdays;
  r.last_fired = 40;
  const auto j = reminder_to_json(r);
  EXPECT_EQ(j, nlohmann::json::parse(
                   R"({"id":"ab","message":"Drink","fire_at":42,"repeat":"weekdays","enabled":true,
                       "last_fired":40,"health":false,"icon":null})"));
}

}  // namespace
}  // namespace wimbler
