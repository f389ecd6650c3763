/*
 * Holds the fixed catalogue of fifteen site rows as spans over constexpr arrays with static
 * storage. It answers lookups by id and by exact host, and lists the enabled rows' hosts followed
 * by the custom domains. For the settings and countdown views it turns rules into titles, emoji
 * and favicon addresses. Every scan walks kPresets in declaration order, so an earlier row wins
 * where two could match.
 */
#include "sites/site_catalogue.hpp"

#include <algorithm>
#include <array>

namespace wimbler {
namespace {

using sv = std::string_view;

constexpr std::array<sv, 2> kYoutubeHosts{"youtube.com", "youtu.be"};
constexpr std::array<sv, 2> kYoutubeMarkers{" - YouTube", "YouTube"};
constexpr std::array<sv, 2> kXHosts{"x.com", "twitter.com"};
constexpr std::array<sv, 4> kXMarkers{" / X", " on X:", "X. It\u2019s what\u2019s happening",
                                      "X. It's what's happening"};
constexpr std::array<sv, 1> kInstagramHosts{"instagram.com"};
constexpr std::array<sv, 1> kInstagramMarkers{"Instagram"};
constexpr std::array<sv, 1> kTiktokHosts{"tiktok.com"};
constexpr std::array<sv, 1> kTiktokMarkers{"TikTok"};
constexpr std::array<sv, 2> kFacebookHosts{"facebook.com", "fb.com"};
constexpr std::array<sv, 1> kFacebookMarkers{"Facebook"};
constexpr std::array<sv, 2> kThreadsHosts{"threads.net", "threads.com"};
constexpr std::array<sv, 1> kThreadsMarkers{"Threads"};
constexpr std::array<sv, 1> kRedditHosts{"reddit.com"};
constexpr std::array<sv, 2> kRedditMarkers{"Reddit", " : r/"};
constexpr std::array<sv, 1> kNetflixHosts{"netflix.com"};
constexpr std::array<sv, 1> kNetflixMarkers{"Netflix"};
constexpr std::array<sv, 1> kTwitchHosts{"twitch.tv"};
constexpr std::array<sv, 1> kTwitchMarkers{"Twitch"};
constexpr std::array<sv, 2> kRobloxHosts{"roblox.com", "rbxcdn.com"};
constexpr std::array<sv, 1> kRobloxMarkers{"Roblox"};
constexpr std::array<sv, 1> kRobloxKeywords{"roblox"};
constexpr std::array<sv, 3> kLolHosts{"leagueoflegends.com", "riotgames.com", "riotcdn.net"};
constexpr std::array<sv, 2> kLolMarkers{"League of Legends", "Riot Games"};
// Keywords are lowercase and are matched as whole words in titles, with a trailing digit run or
// run of i, v and x allowed after them.
constexpr std::array<sv, 2> kLolKeywords{"league of legends", "lol"};
constexpr std::array<sv, 2> kMinecraftHosts{"minecraft.net", "mojang.com"};
constexpr std::array<sv, 1> kMinecraftMarkers{"Minecraft"};
constexpr std::array<sv, 1> kMinecraftKeywords{"minecraft"};
constexpr std::array<sv, 2> kFortniteHosts{"fortnite.com", "epicgames.com"};
constexpr std::array<sv, 2> kFortniteMarkers{"Fortnite", "Epic Games"};
constexpr std::array<sv, 1> kFortniteKeywords{"fortnite"};
constexpr std::array<sv, 1> kGtaHosts{"rockstargames.com"};
constexpr std::array<sv, 2> kGtaMarkers{"Rockstar Games", "Grand Theft Auto"};
constexpr std::array<sv, 2> kGtaKeywords{"gta", "grand theft auto"};
constexpr std::array<sv, 4> kCloudHosts{"geforcenow.com", "xbox.com", "luna.amazon.com", "boosteroid.com"};
constexpr std::array<sv, 4> kCloudMarkers{"GeForce NOW", "Xbox Cloud Gaming", "Amazon Luna", "Boosteroid"};
// Rows without keywords get this empty span, which the keyword test skips.
constexpr std::span<const sv> kNone{};

// The first host of each row is its main domain and is the rule returned for a keyword or
// title-marker match.
const std::array<SitePreset, 15> kPresets{{
    {"youtube", "YouTube", "\u25B6\uFE0F", kYoutubeHosts, kYoutubeMarkers, kNone},
    {"x", "X (Twitter)", "\u2716\uFE0F", kXHosts, kXMarkers, kNone},
    {"instagram", "Instagram", "\U0001F4F7", kInstagramHosts, kInstagramMarkers, kNone},
    {"tiktok", "TikTok", "\U0001F3B5", kTiktokHosts, kTiktokMarkers, kNone},
    {"facebook", "Facebook", "\U0001F465", kFacebookHosts, kFacebookMarkers, kNone},
    {"threads", "Threads", "\U0001F9F5", kThreadsHosts, kThreadsMarkers, kNone},
    {"reddit", "Reddit", "\U0001F47D", kRedditHosts, kRedditMarkers, kNone},
    {"netflix", "Netflix", "\U0001F3AC", kNetflixHosts, kNetflixMarkers, kNone},
    {"twitch", "Twitch", "\U0001F3AE", kTwitchHosts, kTwitchMarkers, kNone},
    {"roblox", "Roblox", "\U0001F7E5", kRobloxHosts, kRobloxMarkers, kRobloxKeywords},
    {"lol", "League of Legends", "\u2694\uFE0F", kLolHosts, kLolMarkers, kLolKeywords},
    {"minecraft", "Minecraft", "\u26CF\uFE0F", kMinecraftHosts, kMinecraftMarkers, kMinecraftKeywords},
    {"fortnite", "Fortnite \u00B7 Epic", "\U0001FA82", kFortniteHosts, kFortniteMarkers, kFortniteKeywords},
    {"gta", "GTA \u00B7 Rockstar", "\U0001F697", kGtaHosts, kGtaMarkers, kGtaKeywords},
    {"cloudgaming", "Cloud gaming", "\u2601\uFE0F", kCloudHosts, kCloudMarkers, kNone},
}};

// Shown for any rule that is not exactly one of the catalogue's hosts.
constexpr sv kUnknownEmoji = "\U0001F310";
// The rule is appended to this prefix after percent-encoding.
constexpr sv kFaviconService = "https://www.google.com/s2/favicons?sz=64&domain=";

const SitePreset* preset_with_host(std::string_view rule) {
  for (const SitePreset& p : kPresets) {
    if (std::find(p.hosts.begin(), p.hosts.end(), rule) != p.hosts.end()) return &p;
  }
  return nullptr;
}

}  // namespace

const std::span<const SitePreset> SITE_PRESETS{kPresets};

const SitePreset* find_preset(std::string_view id) {
  for (const SitePreset& p : kPresets) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

// A linear search in the configured ids; a repeated id changes nothing.
bool preset_enabled(const GuardConfig& config, const SitePreset& preset) {
  return std::any_of(config.presets.begin(), config.presets.end(),
                     [&](const std::string& id) { return id == preset.id; });
}

// Nothing is deduplicated. With youtube and reddit enabled and custom ["example.org"], the result
// is youtube.com, youtu.be, reddit.com, example.org.
std::vector<std::string> guard_rule_domains(const GuardConfig& config) {
  std::vector<std::string> rules;
  for (const SitePreset& p : kPresets) {
    if (!preset_enabled(config, p)) continue;
    for (sv host : p.hosts) rules.emplace_back(host);
  }
  rules.insert(rules.end(), config.custom.begin(), config.custom.end());
  return rules;
}

std::string rule_display_name(std::string_view rule) {
  const SitePreset* p = preset_with_host(rule);
  // A rule without a catalogue row is shown as the rule text itself.
  return std::string(p != nullptr ? p->title : rule);
}

std::vector<std::string> rule_display_names(const std::vector<std::string>& rules) {
  std::vector<std::string> names;
  names.reserve(rules.size());
  for (const std::string& r : rules) names.push_back(rule_display_name(r));
  return names;
}

std::string favicon_url(std::string_view rule) {
  // The rule goes into a query parameter: anything but unreserved characters is percent-encoded.
  std::string out(kFaviconService);
  constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : rule) {
    const auto u = static_cast<unsigned char>(c);
    // Only letters, digits and "-._~" pass through. Every other byte becomes "%" and two uppercase
    // hex digits, so a space gives "%20" and the UTF-8 bytes of "é" give "%C3%A9".
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

// The JSON keys are emoji, favicon and rule.
nlohmann::json RuleMark::to_json() const {
  return nlohmann::json{{"emoji", emoji}, {"favicon", favicon}, {"rule", rule}};
}

std::vector<RuleMark> guard_rule_rows(const std::vector<std::string>& rules, std::size_t limit) {
  std::vector<RuleMark> rows;
  // Only the first `limit` rules become rows; a limit of 0 gives an empty list.
  for (std::size_t i = 0; i < rules.size() && i < limit; ++i) {
    const SitePreset* p = preset_with_host(rules[i]);
    rows.push_back({rules[i], std::string(p != nullptr ? p->emoji : kUnknownEmoji), favicon_url(rules[i])});
  }
  return rows;
}

}  // namespace wimbler
