/*
 * Cleans what the settings page sends for the Site Guard and stores it. normalise_guard_config
 * derives the minutes from the threshold, caps the countdown and reduces each custom entry through
 * clean_guard_domain. set_guard stores the result under the settings mutex, saves it and logs it.
 */
#include "guard/guard_settings.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "base/lowercase.hpp"
#include "guard/guard_alarm.hpp"
#include "state/guard_threshold.hpp"
#include "guard/log_lists.hpp"
#include "base/unicode_space.hpp"
#include "sites/url_host.hpp"
#include "state/settings_store.hpp"

namespace wimbler {
namespace {

constexpr std::uint32_t kMinutesLimit = 120;
constexpr std::size_t kDomainLimit = 254;  // bytes; a valid entry is shorter

std::string_view trim_ends(std::string_view text, std::string_view chars) {
  const auto first = text.find_first_not_of(chars);
  // Empty when the text consists only of the given characters.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(chars);
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> clean_guard_domain(std::string_view entry) {
  std::string text = to_lower(trim_unicode_space(entry));
  if (text.empty()) return std::nullopt;
  // A scheme is added when missing, so the URL parser reads a bare entry such as
  // "example.com/path" as a host.
  const std::string address = text.find("://") != std::string::npos ? text : "https://" + text;
  // When parsing yields no host, the trimmed lowercase text is kept and checked as is below.
  if (auto host = parse_url_host(address); host && host->has_value()) text = to_lower(**host);
  std::string_view out = text;
  if (out.starts_with("www.")) out.remove_prefix(4);
  out = trim_ends(out, "/ ");
  // A dot is required, so "localhost" fails, as do entries with a space and those of 254 bytes or
  // more.
  if (out.find('.') == std::string_view::npos || out.find(' ') != std::string_view::npos ||
      out.size() >= kDomainLimit) {
    return std::nullopt;
  }
  return std::string(out);
}

Result<GuardConfig> normalise_guard_config(const GuardConfig& sent) {
  GuardConfig out;
  const std::uint32_t threshold = guard_threshold(sent);
  out.seconds = threshold;
  // Minutes round up: 61 s gives (61+59)/60 = 2, and the result is kept within 1 to 120.
  out.minutes = std::clamp<std::uint32_t>((threshold + 59) / 60, 1, kMinutesLimit);
  out.countdown = std::min(sent.countdown, kCountdownLimit);
  out.enabled = sent.enabled;
  out.presets = sent.presets;
  for (const std::string& entry : sent.custom) {
    auto host = clean_guard_domain(entry);
    // One bad entry rejects the whole record, naming the entry as sent.
    if (!host) return fail("That doesn't look like a domain: " + entry);
    if (std::ranges::find(out.custom, *host) == out.custom.end()) out.custom.push_back(std::move(*host));
  }
  return out;
}

Status set_guard(App& app, const GuardConfig& sent) {
  auto cleaned = normalise_guard_config(sent);
  if (!cleaned) return fail(cleaned.error());
  AppState* state = app.state();
  // With no state there is nothing to store, and the call still succeeds.
  if (state == nullptr) return {};
  {
    std::lock_guard lock(state->settings_mutex);
    state->settings.guard = *cleaned;
  }
  // Saved after the settings mutex is released.
  save_settings(*state, app.log);
  app.log.append(fmt::format("guard: config saved enabled={} presets={} custom={} seconds={} countdown={}",
                             cleaned->enabled, quoted_list(cleaned->presets), quoted_list(cleaned->custom),
                             guard_threshold(*cleaned), cleaned->countdown));
  refresh_tray(app);
  return {};
}

}  // namespace wimbler
