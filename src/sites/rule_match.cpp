/*
 * Decides which guard rule a tab belongs to. With a parsable address, a tab on the video site
 * first has its title tested for game keywords, then the host is tested against the enabled rules
 * in catalogue order. Without a usable address, the title alone decides: video titles go through
 * the keyword test, then every enabled row's title markers are tried. The result is a row's main
 * host or a custom domain.
 */
#include "sites/rule_match.hpp"

#include <algorithm>

#include "base/lowercase.hpp"
#include "sites/site_catalogue.hpp"
#include "base/unicode_space.hpp"
#include "sites/url_host.hpp"

namespace wimbler {
namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Dereferences the lookup directly, so the catalogue must keep a row with id "youtube".
const SitePreset& youtube_row() { return *find_preset("youtube"); }

// The keyword test: the first enabled game row with a keyword standing as a word in the title.
std::optional<std::string> keyword_hit(const GuardConfig& config, std::string_view title) {
  // Lowercasing the title lets the lowercase keywords match any capitalisation.
  const std::string lower = to_lower(title);
  const std::string_view t = lower;
  for (const SitePreset& row : SITE_PRESETS) {
    if (row.game_keywords.empty() || !preset_enabled(config, row)) continue;
    for (std::string_view keyword : row.game_keywords) {
      std::size_t from = 0;
      while (true) {
        const std::size_t start = t.find(keyword, from);
        if (start == std::string_view::npos) break;
        const std::size_t end = start + keyword.size();
        // Searching continues past each hit, so a keyword that fails the word test in one place is
        // still tried further on.
        from = end;
        // A trailing number ("gta6") or Roman numeral ("gta vi" is two words; "gtav") belongs to the word.
        std::size_t after = end;
        // Trace "gta v trailer": the hit is at 0 to 3, t[3] is a space, `after` stays 3 and the
        // word test passes, so the row's main host is returned. In "gta6" the digit run is
        // swallowed and the hit counts as well. In "lolly", "lol" is followed by 'l', so it is
        // rejected.
        if (after < t.size() && t[after] >= '0' && t[after] <= '9') {
          while (after < t.size() && t[after] >= '0' && t[after] <= '9') ++after;
        } else {
          while (after < t.size() && (t[after] == 'i' || t[after] == 'v' || t[after] == 'x')) ++after;
        }
        const bool starts_word = start == 0 || !is_ascii_alnum(t[start - 1]);
        const bool ends_word = after == t.size() || !is_ascii_alnum(t[after]);
        // The result is the row's first host, which is also how the rule appears among
        // guard_rule_domains.
        if (starts_word && ends_word) return std::string(row.hosts.front());
      }
    }
  }
  return std::nullopt;
}

}  // namespace

bool host_matches_rule(std::string_view host, std::string_view rule) {
  std::string h = to_lower(host);
  std::string_view v = h;
  if (v.size() >= 4 && v.substr(0, 4) == "www.") v.remove_prefix(4);
  if (v == rule) return true;
  // A subdomain needs a dot just before the rule: "m.youtube.com" matches "youtube.com", while
  // "notyoutube.com" fails the dot test.
  return v.size() > rule.size() && v.substr(v.size() - rule.size()) == rule &&
         v[v.size() - rule.size() - 1] == '.';
}

std::optional<std::string> match_tab_rule(const GuardConfig& config, std::string_view title,
                                          const std::optional<std::string>& url) {
  if (url) {
    const std::string_view trimmed = trim_unicode_space(*url);
    if (!trimmed.empty()) {
      const std::string text =
          trimmed.find("://") != std::string_view::npos ? std::string(trimmed) : "https://" + std::string(trimmed);
      auto parsed = parse_url_host(text);
      // Parse errors and hostless addresses fall through to the title tests. A parsed host returns
      // here even without a match, so the title markers are never consulted for it.
      if (parsed && parsed->has_value()) {
        const std::string host = to_lower(**parsed);
        const SitePreset& yt = youtube_row();
        const bool video_site = std::any_of(yt.hosts.begin(), yt.hosts.end(),
                                            [&](std::string_view h) { return host_matches_rule(host, h); });
        if (video_site && !title.empty()) {
          if (auto hit = keyword_hit(config, title)) return hit;
        }
        for (const std::string& rule : guard_rule_domains(config)) {
          if (host_matches_rule(host, rule)) return rule;
        }
        return std::nullopt;
      }
    }
  }
  // Without an address, only a title containing " - YouTube" goes through the keyword test.
  if (!title.empty() && title.find(" - YouTube") != std::string_view::npos) {
    if (auto hit = keyword_hit(config, title)) return hit;
  }
  for (const SitePreset& row : SITE_PRESETS) {
    if (!preset_enabled(config, row)) continue;
    for (std::string_view marker : row.title_markers) {
      // Markers are case-sensitive substrings, tried row by row in catalogue order; the first
      // enabled row with a marker in the title wins.
      if (title.find(marker) != std::string_view::npos) return std::string(row.hosts.front());
    }
  }
  return std::nullopt;
}

std::vector<std::string> youtube_custom_entries(const std::vector<std::string>& custom) {
  const SitePreset& yt = youtube_row();
  std::vector<std::string> out;
  for (const std::string& entry : custom) {
    if (std::any_of(yt.hosts.begin(), yt.hosts.end(),
                    [&](std::string_view h) { return host_matches_rule(entry, h); })) {
      out.push_back(entry);
    }
  }
  return out;
}

}  // namespace wimbler
