#include "guard/tab_closer.hpp"

#include <optional>

#include <fmt/format.h>

#include "sites/rule_match.hpp"

namespace wimbler {
namespace {

namespace ct = platform::control_type;

// What the keyboard fallback checks again before its keys: the tab's name and the rules.
struct TabToClose {
  const GuardConfig& config;
  const std::string& name;
};

// What a read of the window's tab list says of one tab. A read that fails (a stalled browser) says
// nothing either way: the tab may well be open still.
enum class TabPresence { listed, gone, unknown };

TabPresence presence_of(platform::Automation& client, platform::Element& window, platform::Element& tab) {
  const auto items = read_tab_items(client, window);
  if (!items) return TabPresence::unknown;
  for (const auto& item : *items) {
    auto same = item->same_as(tab);
    if (!same) return TabPresence::unknown;
    if (*same) return TabPresence::listed;
  }
  return TabPresence::gone;
}

// Reads the tab list until the tab has left it or kGoneWithin has passed, and gives the last
// answer. One read that fails does not end the wait (a browser busy for a moment answers the
// next); a second in a row does, as each of them may have waited for its time-out.
TabPresence wait_until_gone(CloseAccess& access, platform::Automation& client, platform::Element& window,
                            platform::Element& tab) {
  int unknown_in_a_row = 0;
  for (std::chrono::milliseconds waited{0};; waited += kGoneCheckEvery) {
    const TabPresence now = presence_of(client, window, tab);
    unknown_in_a_row = now == TabPresence::unknown ? unknown_in_a_row + 1 : 0;
    if (now == TabPresence::gone || unknown_in_a_row >= 2 || waited >= kGoneWithin) return now;
    access.sleep(kGoneCheckEvery);
  }
}

// Presses the tab's own close button, the last button inside the tab item.
platform::InvokeOutcome press_close_button(platform::Automation& client, platform::Element& tab) {
  auto buttons = find_descendants(client, tab, ct::kButton);
  if (buttons.empty()) return platform::InvokeOutcome::not_sent;
  auto* invoke = buttons.back()->invoke_pattern();
  if (invoke == nullptr) return platform::InvokeOutcome::not_sent;
  return invoke->invoke().outcome;
}

// Ctrl+W closes whatever tab is selected in whatever window holds the keyboard focus when the
// browser reads it. So it goes only into the browser window, and only while the candidate is still
// in its list, selected, and the address bar shows an address of a guarded site; the focus is
// confirmed last, right before the keys, as the user may go to another window during the reads.
bool may_send_close_keys(CloseAccess& access, platform::Automation& client, platform::Element& window,
                         platform::Element& tab, std::uint64_t native, const TabToClose& candidate) {
  if (presence_of(client, window, tab) != TabPresence::listed || !is_tab_selected(tab)) return false;
  const auto address = read_address_bar(client, window);
  if (!address || !match_tab_rule(candidate.config, candidate.name, address)) return false;
  return access.input.holds_focus(native);
}

bool close_with_keys(CloseAccess& access, platform::Automation& client, platform::Element& window,
                     platform::Element& tab, const TabToClose& candidate) {
  auto native = window.native_window();
  if (!native || !access.input.bring_to_front(*native)) return false;
  if (!may_send_close_keys(access, client, window, tab, *native, candidate)) return false;
  const bool sent = access.input.send_key_chord({"Control_L", "w"}, kKeyGap).ok();
  const bool gone = sent && wait_until_gone(access, client, window, tab) == TabPresence::gone;
  // The browser may read the keys late: a key mapped for the chord stays until the tab has gone
  // or waiting for that has ended.
  access.input.give_back_keys();
  return gone;
}

bool close_tab(CloseAccess& access, platform::Automation& client, platform::Element& window, platform::Element& tab,
               const TabToClose& candidate) {
  using platform::InvokeOutcome;
  const InvokeOutcome press = press_close_button(client, tab);
  if (press == InvokeOutcome::done || press == InvokeOutcome::unanswered) {
    const TabPresence after = wait_until_gone(access, client, window, tab);
    if (after == TabPresence::gone) return true;
    // A press whose answer never came may still be carried out, later even, by a browser busy
    // meanwhile: keys read after it would close the tab it selects next. And a list that cannot be
    // read does not show the tab in place. The tab stays for the next countdown.
    if (press == InvokeOutcome::unanswered || after == TabPresence::unknown) return false;
  }
  // The press was never sent, refused, or done without closing the tab (a narrow background tab's
  // button reports success and does nothing): the keys, after their checks.
  return close_with_keys(access, client, window, tab, candidate);
}

}  // namespace

CloseReport close_guarded_tabs(CloseAccess& access, GuardConfig config) {
  CloseReport report;
  auto client = create_automation(access.browsers.automation);
  if (!client) {
    report.lines.push_back("uia init: " + client.error());
    return report;
  }
  platform::Automation& c = **client;
  for (BrowserWindow& w : list_browser_windows(c, access.browsers)) {
    platform::Element& window = *w.element;
    restore_if_minimized(window, access.sleep);
    const auto tabs = find_tab_items(c, window);
    if (tabs.empty()) continue;

    std::optional<std::vector<std::int32_t>> remembered;
    for (const auto& t : tabs) {
      if (!is_tab_selected(*t)) continue;
      if (auto id = t->runtime_id()) remembered = std::move(*id);
      break;
    }

    std::uint64_t closed_here = 0;
    for (const auto& t : tabs) {
      const std::string name = t->name().value_or("");
      std::optional<std::string> first;
      if (is_tab_selected(*t)) {
        const auto address = read_address_bar(c, window);
        if (!address) continue;
        first = match_tab_rule(config, name, address);
      } else {
        first = match_tab_rule(config, name, std::nullopt);
      }
      if (!first) continue;

      if (select_tab(*t).outcome == SelectOutcome::failed) {
        report.lines.push_back("select failed: " + name);
        continue;
      }
      access.sleep(kAfterSelect);

      const std::string address = read_address_bar(c, window).value_or("");
      const auto rule = match_tab_rule(config, name, address);
      if (!rule) {
        report.lines.push_back(fmt::format("{}: candidate rejected by url '{}' url={}", w.exe, name, address));
        continue;
      }
      if (close_tab(access, c, window, *t, TabToClose{config, name})) {
        report.lines.push_back(fmt::format("{}: closed '{}' ({}) url={}", w.exe, name, *rule, address));
        ++report.closed;
        ++closed_here;
        access.sleep(kAfterClose);
      } else {
        report.lines.push_back(fmt::format("{}: close failed '{}'", w.exe, name));
      }
    }

    if (closed_here > 0 && remembered) {
      for (const auto& t : find_tab_items(c, window)) {
        auto id = t->runtime_id();
        if (id && *id == *remembered) {
          (void)select_tab(*t);
          break;
        }
      }
    }
  }
  return report;
}

}  // namespace wimbler
