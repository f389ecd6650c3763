// set_guard: what the settings page sends for the Site Guard, cleaned and stored, or refused whole.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "guard/guard_settings.hpp"
#include "state/settings_json.hpp"
#include "support/commands.hpp"
#include "support/fake_app.hpp"

namespace wimbler {
namespace {

using nlohmann::json;
using Texts = std::vector<std::string>;

// Each sent text goes through clean_guard_domain on its own, and a stored value of nullopt means
// the entry is refused. The two length checks bracket the limit: 249 'a' plus ".org" is 253 bytes
// and is accepted, while one more 'a' makes 254 bytes and is refused.
TEST(CleanGuardDomain, Table) {
  struct Case {
    const char* sent;
    std::optional<std::string> stored;
  };
  const Case cases[] = {
      {"example.org", "example.org"},
      {"  Example.ORG \t", "example.org"},
      {"https://www.Example.org/some/path?q=1", "example.org"},  // scheme, www. and path go
      {"www.news.example.co.uk/", "news.example.co.uk"},
      {"http://user:pw@example.org:8080/x", "example.org"},
      {"BÜCHER.de", "xn--bcher-kva.de"},  // the matcher's host form (IDNA)
      {"\u3000b\u00FCcher.de\u00A0", "xn--bcher-kva.de"},  // Unicode white space around it
      {"xn--bcher-kva.de", "xn--bcher-kva.de"},
      {"my site.org", std::nullopt},  // a space inside
      {"localhost", std::nullopt},    // no dot
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"www.", std::nullopt},
      {"ftp://", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_guard_domain(c.sent), c.stored) << c.sent;
  EXPECT_TRUE(clean_guard_domain(std::string(249, 'a') + ".org"));
  EXPECT_FALSE(clean_guard_domain(std::string(250, 'a') + ".org"));  // 254 bytes
}

// Traced from the rows: with seconds absent, seconds become minutes times 60, so 5 gives 300. With
// seconds set, minutes are derived by rounding up, so 61 s gives 2 and 60 s gives 1. A threshold
// of 9000 is capped at 7200 with minutes 120, and a countdown of 300 is capped at 120. A threshold
// of 0 s is kept as 0, but minutes stay at least 1.
TEST(NormaliseGuardConfig, ThresholdMinutesAndCountdown) {
  struct Case {
    std::uint32_t minutes;
    std::optional<std::uint32_t> seconds;
    std::uint32_t countdown;
    std::uint32_t stored_seconds, stored_minutes, stored_countdown;
  };
  const Case cases[] = {
      {5, std::nullopt, 15, 300, 5, 15},
      {3, std::nullopt, 300, 180, 3, 120},  // countdown capped
      {5, 9000, 15, 7200, 120, 15},          // threshold capped, minutes with it
      {5, 0, 15, 0, 1, 15},                  // 0 s: at least a minute
      {5, 61, 0, 61, 2, 0},                  // minutes rounded up
      {5, 60, 15, 60, 1, 15},
  };
  for (const Case& c : cases) {
    GuardConfig sent;
    sent.minutes = c.minutes;
    sent.seconds = c.seconds;
    sent.countdown = c.countdown;
    auto out = normalise_guard_config(sent);
    // ASSERT, not EXPECT, because out is dereferenced on the next lines.
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->seconds, std::optional<std::uint32_t>(c.stored_seconds)) << c.seconds.value_or(0);
    EXPECT_EQ(out->minutes, c.stored_minutes) << c.seconds.value_or(0);
    EXPECT_EQ(out->countdown, c.stored_countdown);
  }
}

// manage gives the fake app a state holding the default settings. stored() reads the guard record
// from memory, and file() reads settings.json from the fixture's directory, so a test can compare
// both.
class SetGuard : public test::FakeAppTest {
 protected:
  SetGuard() { manage(Settings::defaults()); }
  // The object as the page's JSON text would carry it.
  CommandResult send(const std::string& cfg) {
    // The argument object is built as text around cfg, so cfg must be valid JSON or json::parse
    // throws before the command runs.
    return test::invoke_now(program_commands(), &app, "set_guard", json::parse(R"({"cfg": )" + cfg + "}"));
  }
  GuardConfig stored() { return app.state()->settings.guard; }
  std::string file() { return test::read_file(dir / "settings.json"); }
};

// The three spellings of example.org clean to one entry, and the order of first appearance is
// kept. Minutes 3 with no seconds are stored as 180 s, the countdown of 300 is capped to 120, and
// a successful command answers null.
TEST_F(SetGuard, StoresTheCleanedRecordAndLogsIt) {
  auto r = send(R"({"enabled": true, "presets": ["youtube", "not-a-preset"],
                    "custom": ["https://www.Example.org/a", "example.org", "WWW.example.org", "BÜCHER.de"],
                    "minutes": 3, "countdown": 300})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->is_null());
  const GuardConfig g = stored();
  EXPECT_EQ(g.presets, (Texts{"youtube", "not-a-preset"}));  // ids are stored as sent
  EXPECT_EQ(g.custom, (Texts{"example.org", "xn--bcher-kva.de"}));
  EXPECT_EQ(g.seconds, std::optional<std::uint32_t>(180));
  EXPECT_EQ(g.minutes, 3u);
  EXPECT_EQ(g.countdown, 120u);
  // The file on disk holds the cleaned IDNA form, not the sent text.
  EXPECT_NE(file().find("xn--bcher-kva.de"), std::string::npos);
  EXPECT_NE(log_text().find("guard: config saved enabled=true presets=[\"youtube\", \"not-a-preset\"] "
                            "custom=[\"example.org\", \"xn--bcher-kva.de\"] seconds=180 countdown=120"),
            std::string::npos);
}

// The refusal must be whole: "fine.example" comes before each bad entry, yet neither the memory
// nor the file changes, and the runtime count set here must also survive.
TEST_F(SetGuard, AnInvalidEntryRefusesEverythingWithItsText) {
  ASSERT_TRUE(send(R"({"custom": ["kept.example"], "minutes": 7})").ok());
  const GuardConfig before = stored();
  const std::string file_before = file();
  app.state()->runtime.accumulated = 42;
  const char* bad[] = {"my site.org", "localhost", "   "};
  for (const char* entry : bad) {
    auto r = send(json{{"custom", {"fine.example", entry}}, {"minutes", 1u}}.dump());
    ASSERT_FALSE(r.ok()) << entry;
    EXPECT_EQ(r.error(), std::string("That doesn't look like a domain: ") + entry);
    EXPECT_EQ(stored(), before) << entry;
    EXPECT_EQ(file(), file_before) << entry;
  }
  EXPECT_DOUBLE_EQ(app.state()->runtime.accumulated, 42.0);  // the running guard is not touched
  // A string where a list is expected fails at argument decoding, before any domain is cleaned.
  EXPECT_FALSE(send(R"({"custom": "example.org"})").ok());  // not a list: the argument error
}

}  // namespace
}  // namespace wimbler
