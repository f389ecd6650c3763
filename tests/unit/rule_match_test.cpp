/*
 * Checks the pieces the guard uses to decide whether a browser tab falls under a blocked rule:
 * lowercasing, reading a host from a URL, the fixed catalogue of site presets and the domain lists
 * built from it, and host-to-rule matching. The table test drives match_tab_rule, which combines
 * them. Game keywords in a video-site title come first. Then a readable URL host is matched
 * against the rule domains. Only when no host can be read do title markers decide. Each test
 * builds its own GuardConfig with the small helper, so presets and custom domains vary per case.
 */
#include <gtest/gtest.h>

#include "base/lowercase.hpp"
#include "sites/rule_match.hpp"
#include "sites/site_catalogue.hpp"
#include "sites/url_host.hpp"

namespace wimbler {
namespace {

// Only the preset ids and custom domains are filled in; every other field keeps GuardConfig's
// default-constructed value.
GuardConfig with(std::vector<std::string> presets, std::vector<std::string> custom = {}) {
  GuardConfig c;
  c.presets = std::move(presets);
  c.custom = std::move(custom);
  return c;
}

// to_lower must go beyond ASCII. The cases cover Latin letters outside ASCII, a character whose
// lowercase form is two code points, and a Greek word whose last letter is a sigma.
TEST(Lowercase, FullUnicode) {
  EXPECT_EQ(to_lower("YouTube.COM"), "youtube.com");
  EXPECT_EQ(to_lower("BÜCHER ÆØÅ"), "bücher æøå");
  EXPECT_EQ(to_lower("\u0130"), "i\u0307");           // one-to-many mapping
  EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος");                // final sigma
  EXPECT_EQ(to_lower("CHROMIUM-BROWSER"), "chromium-browser");
}

TEST(UrlHost, ReadsHostsLikeABrowser) {
  struct Case {
    const char* url;
    const char* host;  // nullptr: no host; "!" : invalid
  };
  const Case cases[] = {
      {"https://www.YouTube.com/watch?v=1", "www.youtube.com"},
      {"https://user:pw@m.youtube.com:8443/x", "m.youtube.com"},
      {"HTTP://Example.ORG", "example.org"},
      {"https:\\\\example.org\\a", "example.org"},
      {"https://bücher.de/", "xn--bcher-kva.de"},
      {"https://xn--bcher-kva.de/", "xn--bcher-kva.de"},
      {"https://B%C3%BCcher.de/", "xn--bcher-kva.de"},
      {"https://faß.de/", "xn--fa-hia.de"},  // non-transitional: ß is kept
      {"https://0x7f.1/", "127.0.0.1"},
      {"https://[::1]:8080/", "[::1]"},
      {"chrome://newtab/", "newtab"},
      {"file:///tmp/x.html", nullptr},
      {"mailto:someone@example.org", nullptr},
      {"about:blank", nullptr},
      {"https://", "!"},
      {"https://exa mple.org/", "!"},
      {"https://example.org:99999/", "!"},
      {"https://example.org:80x/", "!"},
      {"https://256.1.1.1/", "!"},
      {"no scheme here", "!"},
      {"https://a\u200db.com/", "!"},  // joiner outside its context
  };
  // The result has two levels: the outer status says whether the URL parsed, the inner optional
  // whether it has a host. The three branches check them in that order.
  for (const Case& c : cases) {
    auto got = parse_url_host(c.url);
    if (c.host != nullptr && std::string(c.host) == "!") {
      EXPECT_FALSE(got.ok()) << c.url;
    } else if (c.host == nullptr) {
      ASSERT_TRUE(got.ok()) << c.url << ": " << got.error();
      EXPECT_FALSE(got->has_value()) << c.url;
    } else {
      ASSERT_TRUE(got.ok()) << c.url << ": " << got.error();
      ASSERT_TRUE(got->has_value()) << c.url;
      EXPECT_EQ(**got, c.host) << c.url;
    }
  }
}

// The checks below index rows by position, so adding or moving a row changes which row each one
// reads.
TEST(SiteCatalogue, FifteenRowsInOrder) {
  ASSERT_EQ(SITE_PRESETS.size(), 15u);
  const char* ids[] = {"youtube", "x",      "instagram", "tiktok",   "facebook", "threads", "reddit",     "netflix",
                       "twitch",  "roblox", "lol",       "minecraft", "fortnite", "gta",     "cloudgaming"};
  for (std::size_t i = 0; i < 15; ++i) {
    EXPECT_EQ(SITE_PRESETS[i].id, ids[i]);
    EXPECT_FALSE(SITE_PRESETS[i].hosts.empty());
  }
  EXPECT_EQ(SITE_PRESETS[0].emoji, "\u25B6\uFE0F");
  EXPECT_EQ(SITE_PRESETS[12].title, "Fortnite \u00B7 Epic");
  EXPECT_EQ(SITE_PRESETS[14].hosts.size(), 4u);
  EXPECT_EQ(SITE_PRESETS[10].hosts.size(), 3u);
}

// Presets expand in catalogue order, not in the order given, so youtube comes before reddit
// although listed after. The unknown id nope is skipped. Custom domains are appended as written,
// so reddit.com appears twice.
TEST(SiteCatalogue, RuleDomainsKeepOrderAndDuplicates) {
  auto rules = guard_rule_domains(with({"reddit", "youtube", "nope"}, {"reddit.com", "example.org"}));
  EXPECT_EQ(rules, (std::vector<std::string>{"youtube.com", "youtu.be", "reddit.com", "reddit.com", "example.org"}));
  EXPECT_TRUE(guard_rule_domains(with({"YouTube"})).empty());  // ids are compared byte for byte
}

// Display names map a preset's domain back to its title and leave a custom domain as written.
// guard_rule_rows keeps at most the given number of rows: five rules with limit 3 give three rows.
// Row 1 is the custom domain and row 2 the x preset. The favicon address percent-encodes the
// domain, so & and = cannot break the query.
TEST(SiteCatalogue, DisplayNamesAndMarks) {
  EXPECT_EQ(rule_display_names({"youtu.be", "reddit.com", "example.org"}),
            (std::vector<std::string>{"YouTube", "Reddit", "example.org"}));
  auto rows = guard_rule_rows({"youtube.com", "example.org", "x.com", "reddit.com", "twitch.tv"}, 3);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].emoji, "\U0001F310");
  EXPECT_EQ(rows[2].emoji, "\u2716\uFE0F");
  EXPECT_EQ(rows[0].to_json().dump(),
            R"({"emoji":"▶️","favicon":"https://www.google.com/s2/favicons?sz=64&domain=youtube.com","rule":"youtube.com"})");
  EXPECT_EQ(favicon_url("a&b=c"), "https://www.google.com/s2/favicons?sz=64&domain=a%26b%3Dc");
  EXPECT_EQ(guard_rule_rows({"x.com"}, 3).size(), 1u);
}

TEST(HostMatchesRule, SubdomainsAndWww) {
  EXPECT_TRUE(host_matches_rule("youtube.com", "youtube.com"));
  EXPECT_TRUE(host_matches_rule("m.youtube.com", "youtube.com"));
  EXPECT_TRUE(host_matches_rule("WWW.YouTube.com", "youtube.com"));
  EXPECT_FALSE(host_matches_rule("notyoutube.com", "youtube.com"));
  EXPECT_FALSE(host_matches_rule("youtube.com.evil.org", "youtube.com"));
  EXPECT_FALSE(host_matches_rule("www.", "www.x"));
  EXPECT_FALSE(host_matches_rule("youtube.com", "www.youtube.com"));  // the rule is not stripped
  EXPECT_TRUE(host_matches_rule("www.www.youtube.com", "youtube.com"));
}

// A URL of nullopt passes no address at all. An empty, blank, unparsable or hostless address is
// passed but yields no host, so the title decides.
TEST(MatchTabRule, Table) {
  const GuardConfig yt = with({"youtube"});
  const GuardConfig yt_mc = with({"youtube", "minecraft"});
  const GuardConfig mc = with({"minecraft"});
  const GuardConfig gta = with({"gta"});
  const GuardConfig lol = with({"lol"});
  const GuardConfig x = with({"x"});
  const GuardConfig many = with({"youtube", "x", "reddit", "twitch"}, {"xn--bcher-kva.de", "example.org"});
  using O = std::optional<std::string>;
  struct Case {
    const GuardConfig* config;
    const char* title;
    O url;
    O expect;
  };
  const Case cases[] = {
      // Address without scheme, subdomains, www., suffix letters without a dot.
      {&yt, "", O("youtube.com/watch?v=1"), O("youtube.com")},
      {&yt, "Cats", O("  https://m.youtube.com/watch  "), O("youtube.com")},
      {&yt, "Cats", O("https://youtu.be/abc"), O("youtu.be")},
      {&yt, "Cats - YouTube", O("https://notyoutube.com/"), std::nullopt},
      {&yt, "Cats", O("https://www.youtube.com/"), O("youtube.com")},
      // Video-site keywords: the game row wins, also when the video row is off.
      {&yt_mc, "Minecraft 2 speedrun - YouTube", O("https://www.youtube.com/watch?v=2"), O("minecraft.net")},
      {&mc, "Minecraft 2 speedrun - YouTube", O("https://www.youtube.com/watch?v=2"), O("minecraft.net")},
      {&yt, "Minecraft 2 speedrun - YouTube", O("https://www.youtube.com/watch?v=2"), O("youtube.com")},
      {&mc, "Minecraft 2", O("https://example.org/"), std::nullopt},  // keywords only on the video site
      {&mc, "", O("https://www.youtube.com/"), std::nullopt},  // empty title: straight to the domains
      // Keyword boundaries.
      {&gta, "gta v - YouTube", std::nullopt, O("rockstargames.com")},
      {&gta, "GTAV - YouTube", std::nullopt, O("rockstargames.com")},
      {&gta, "gta6 trailer - YouTube", std::nullopt, O("rockstargames.com")},
      {&gta, "gta vi - YouTube", std::nullopt, O("rockstargames.com")},
      {&lol, "lol: best plays - YouTube", std::nullopt, O("leagueoflegends.com")},
      {&gta, "gtas - YouTube", std::nullopt, std::nullopt},
      {&gta, "agta - YouTube", std::nullopt, std::nullopt},
      {&lol, "lollipop - YouTube", std::nullopt, std::nullopt},
      {&gta, "gta5x - YouTube", std::nullopt, std::nullopt},
      {&gta, "gtas and gta - YouTube", std::nullopt, O("rockstargames.com")},  // a later occurrence counts
      {&gta, "égta - YouTube", std::nullopt, O("rockstargames.com")},  // non-ASCII is no letter
      // Title path: markers after the keyword test; case-sensitive; catalogue order.
      {&yt, "Cats - YouTube", std::nullopt, O("youtube.com")},
      {&yt, "cats - youtube", std::nullopt, std::nullopt},
      {&x, "X", std::nullopt, std::nullopt},
      {&x, "Someone on X: \"hello\"", std::nullopt, O("x.com")},
      {&x, "X. It\u2019s what\u2019s happening", std::nullopt, O("x.com")},
      {&many, "Reddit - Twitch", std::nullopt, O("reddit.com")},
      {&many, "Cats : r/cats", O(""), O("reddit.com")},
      {&many, "Cats : r/cats", O("   "), O("reddit.com")},
      {&many, "Cats : r/cats", O("https://"), O("reddit.com")},  // unparsable: the title decides
      {&many, "Cats : r/cats", O("about:blank"), O("reddit.com")},  // no host: the title decides
      // Once a host was read, markers do not count.
      {&many, "Cats : r/cats - YouTube", O("https://example.net/"), std::nullopt},
      // Custom domains, IDNA and their subdomains; first rule in order.
      {&many, "Bücher", O("https://www.BÜCHER.de/"), O("xn--bcher-kva.de")},
      {&many, "Docs", O("docs.example.org/a b"), O("example.org")},
      {&many, "Some page", std::nullopt, std::nullopt},
  };
  // The message prints both inputs because a failed EXPECT_EQ alone shows only the returned rule.
  for (const Case& c : cases) {
    EXPECT_EQ(match_tab_rule(*c.config, c.title, c.url), c.expect)
        << "title=" << c.title << " url=" << c.url.value_or("(none)");
  }
}

// The rule is stored in punycode and the tab's address is in Unicode. The match succeeds only if
// the host is compared in the ASCII form parse_url_host gives it.
TEST(MatchTabRule, CustomPunycodeRuleMatchesUnicodeHost) {
  const GuardConfig c = with({}, {"xn--bcher-kva.de"});
  EXPECT_EQ(match_tab_rule(c, "", std::optional<std::string>("https://bücher.de/x")), "xn--bcher-kva.de");
}

TEST(YoutubeCustomEntries, KeepsOnlyVideoSiteEntries) {
  EXPECT_EQ(youtube_custom_entries({"m.youtube.com", "example.org", "youtu.be", "www.youtube.com", "youtube.co"}),
            (std::vector<std::string>{"m.youtube.com", "youtu.be", "www.youtube.com"}));
}

}  // namespace
}  // namespace wimbler
