/*
 * Pure bookkeeping for the guard's polls. count_guarded_tabs groups matching tabs by rule and
 * orders them. guard_tick folds one poll into RuntimeState: it adds a fixed step for each poll
 * that sees a guarded tab, forgets the time after a long gap, and disarms with an alarm once the
 * threshold is reached. guard_config_in_force removes the video site's rules while the TV is open,
 * and guard_tick applies it itself.
 */
#include "guard/guard_tick.hpp"

#include <algorithm>
#include <map>

#include "base/saturate.hpp"
#include "state/guard_threshold.hpp"
#include "guard/log_lists.hpp"
#include "sites/rule_match.hpp"
#include "sites/site_catalogue.hpp"

namespace wimbler {
namespace {

// Ascending byte order: bytes compared as unsigned values, a prefix before the longer text.
bool bytes_before(const std::string& a, const std::string& b) {
  // Comparing as unsigned makes bytes above 127 sort after ASCII rather than before it.
  return std::ranges::lexicographical_compare(a, b, [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

}  // namespace

GuardPoll GuardPoll::skipped() { return GuardPoll{}; }

GuardPoll GuardPoll::failed(std::string_view failure) {
  GuardPoll poll;
  poll.error = "uia init: " + std::string(failure);
  return poll;
}

bool guard_should_poll(const GuardConfig& snapshot_guard, bool armed) {
  return snapshot_guard.enabled && armed && !guard_rule_domains(snapshot_guard).empty();
}

GuardConfig guard_config_in_force(const GuardConfig& snapshot_guard, bool tv_open) {
  GuardConfig cfg = snapshot_guard;
  if (!tv_open) return cfg;
  std::erase(cfg.presets, std::string("youtube"));
  const std::vector<std::string> video = youtube_custom_entries(cfg.custom);
  // The video entries are worked out once; then every copy of them is erased.
  std::erase_if(cfg.custom, [&](const std::string& entry) {
    return std::ranges::find(video, entry) != video.end();
  });
  return cfg;
}

std::vector<RuleCount> count_guarded_tabs(const GuardConfig& in_force, const std::vector<BrowserTab>& tabs) {
  // The map gives each rule one counter; the stable sort then reorders the pairs by count.
  std::map<std::string, std::uint64_t> table;
  for (const BrowserTab& tab : tabs) {
    if (auto rule = match_tab_rule(in_force, tab.title, tab.url)) ++table[*rule];
  }
  std::vector<RuleCount> pairs;
  pairs.reserve(table.size());
  for (auto& [rule, count] : table) pairs.push_back({rule, count});
  std::ranges::stable_sort(pairs, [](const RuleCount& a, const RuleCount& b) {
    if (a.count != b.count) return a.count > b.count;
    // Counts {b:2, a:2, c:5} end as c, a, b.
    return bytes_before(a.rule, b.rule);
  });
  return pairs;
}

GuardTickResult guard_tick(RuntimeState& rt, const GuardConfig& guard, bool tv_open, const GuardPoll& poll,
                           std::int64_t now) {
  GuardTickResult result;
  const GuardConfig in_force = guard_config_in_force(guard, tv_open);

  rt.browser_running = poll.browser_running;
  rt.last_error = poll.error;

  // The same test as guard_should_poll, but on the settings in force, so an open TV that leaves no
  // rules also stops counting.
  if (!(in_force.enabled && rt.armed && !guard_rule_domains(in_force).empty())) {
    // Guard off, disarmed or without rules: nothing counts and nothing is forgotten.
    rt.current_site.reset();
    rt.tabs = 0;
    return result;
  }

  const std::vector<RuleCount> counts = count_guarded_tabs(in_force, poll.tabs);
  if (counts.empty()) {
    rt.current_site.reset();
    rt.tabs = 0;
    // A gap of 91 s or more forgets the time: with last_seen 100, now 191 resets it while now 190
    // keeps it.
    if (rt.site_open && now - rt.last_seen >= kGuardForgetAfter) {
      rt.accumulated = 0.0;
      rt.site_open = false;
    }
    return result;
  }

  std::uint64_t total = 0;
  std::vector<std::string> rules;
  rules.reserve(counts.size());
  for (const RuleCount& c : counts) {
    total += c.count;
    rules.push_back(c.rule);
  }
  // The rule with the most tabs becomes the current site; tabs holds the total across all rules.
  rt.current_site = counts.front().rule;
  rt.tabs = total;
  rt.site_open = true;
  rt.last_seen = now;
  // The step is fixed at 2 s whatever the real interval, so a late poll still adds only 2 s.
  rt.accumulated += kGuardPollStep;

  const std::uint32_t threshold = guard_threshold(in_force);
  // With a 60 s threshold, the 30th poll in a row reaches 60.0 and fires; clearing armed stops
  // polling until the guard is re-armed, so one alarm goes out.
  if (rt.accumulated >= static_cast<double>(threshold)) {
    rt.armed = false;
    result.log_lines.push_back("guard: threshold reached rules=" + quoted_list(rules) +
                               " tabs=" + std::to_string(total) +
                               " accumulated=" + std::to_string(saturating_i64(rt.accumulated)) + "s");
    result.alarm = PendingAlarm{std::move(rules), threshold, false};
  }
  return result;
}

}  // namespace wimbler
