/*
 * Searches the browser windows in listed order for the first guarded tab whose address confirms
 * it, then works out where to aim. Run times the whole call from its construction. Before any work
 * on a window or a tab, the deadline and the candidate count are checked. place raises the window
 * and turns the tab's rectangle, or failing that the window's, into logical pixels by dividing by
 * the scale. Every step appends its text to the report's lines.
 */
#include "guard/tab_locator.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "sites/rule_match.hpp"

namespace wimbler {
namespace {

constexpr std::size_t kShortTitle = 30;
// A window narrower or shorter than 40 pixels, counted inclusively, is not measured.
constexpr std::int32_t kMinWindowSide = 40;
// The fallback aims a fifth of the window width in from the left edge, at most 180 logical pixels,
// and 18 logical pixels down.
constexpr double kStripShare = 0.2;
constexpr double kStripMaxInset = 180.0;
constexpr double kStripDown = 18.0;

// A coordinate as the log shows it: the nearest whole number.
long long whole(double v) { return std::isfinite(v) ? std::llround(v) : 0; }

// Measures the time elapsed since construction on the access's monotonic clock; the access it
// refers to must outlive it.
class Run {
 public:
  explicit Run(LocateAccess& access) : access_(access), start_(access.monotonic_ms()) {}
  std::int64_t ms() const { return access_.monotonic_ms() - start_; }
  // The check is strictly past the budget: at exactly 500 ms there is still time.
  bool past_deadline() const { return ms() > kLocateBudget.count(); }

 private:
  LocateAccess& access_;
  std::int64_t start_;
};

// The confirmed tab's point on screen; none when its window cannot be measured.
std::optional<TabLocation> place(LocateAccess& access, const Run& run, BrowserWindow& w, platform::Element& tab,
                                 const std::string& name, const std::string& rule, double s,
                                 std::vector<std::string>& lines) {
  const std::string short_name = utf8_cut(name, kShortTitle);
  bool front = false;
  // Whether the window came to the front is only logged; measuring goes on either way.
  if (auto native = w.element->native_window()) front = access.input.bring_to_front(*native);
  lines.push_back(fmt::format("locate: front={} ({}ms)", front, run.ms()));

  auto bounds = w.element->bounding_rectangle();
  if (!bounds) {
    lines.push_back(fmt::format("locate: {} window bounds unavailable: {}", w.exe, bounds.error()));
    return std::nullopt;
  }
  const platform::Rect b = *bounds;
  // Edges are inclusive: left 0 and right 1919 give a width of 1920.
  const std::int64_t width = std::int64_t{b.right} - b.left + 1;
  const std::int64_t height = std::int64_t{b.bottom} - b.top + 1;
  lines.push_back(fmt::format("locate: bounds raw=({},{} {}x{}) ({}ms)", b.left, b.top, width, height, run.ms()));
  if (width < kMinWindowSide || height < kMinWindowSide) {
    lines.push_back(fmt::format("locate: {} window rect empty", w.exe));
    return std::nullopt;
  }

  std::optional<platform::Rect> tab_rect;
  if (auto r = tab.bounding_rectangle()) tab_rect = *r;
  // The rectangle is read once here; usable_tab_rect also needs the element, to read its offscreen
  // flag.
  if (auto r = usable_tab_rect(tab_rect, tab)) {
    const std::int64_t tw = std::int64_t{r->right} - r->left + 1;
    const std::int64_t th = std::int64_t{r->bottom} - r->top + 1;
    // The centre in physical pixels is divided by the scale: left 100 and width 200 at scale 2
    // give x = (100 + 100) / 2 = 100.
    const double x = (r->left + static_cast<double>(tw) * 0.5) / s;
    const double y = (r->top + static_cast<double>(th) * 0.5) / s;
    lines.push_back(fmt::format("locate: exact tab \"{}\" ({}) rect=({},{} {}x{}) \u2192 ({},{}) ({}ms)", short_name,
                                rule, r->left, r->top, tw, th, whole(x), whole(y), run.ms()));
    return TabLocation{w.exe, name, x, y, true};
  }
  // The window's origin and width are turned into logical pixels first, so the inset and the
  // 18-pixel drop are logical.
  const double x0 = b.left / s;
  const double y0 = b.top / s;
  const double ww = static_cast<double>(width) / s;
  // Width 1920 at scale 1: a fifth is 384, which is capped to 180; a width of 600 gives 120.
  const double x = x0 + std::min(ww * kStripShare, kStripMaxInset);
  const double y = y0 + kStripDown;
  lines.push_back(fmt::format("locate: approx tab strip \u2192 ({},{}) win=({},{} w{}) tab-rect=unavailable ({}ms)",
                              whole(x), whole(y), whole(x0), whole(y0), whole(ww), run.ms()));
  return TabLocation{w.exe, name, x, y, false};
}

}  // namespace

std::optional<platform::Rect> usable_tab_rect(const std::optional<platform::Rect>& rect, platform::Element& tab) {
  if (!rect) return std::nullopt;
  // These are differences, not inclusive widths: right - left of 20 passes and 19 fails. The
  // differences are computed in 64 bits, so 32-bit coordinates cannot overflow them.
  if (std::int64_t{rect->right} - rect->left < 20 || std::int64_t{rect->bottom} - rect->top < 4) return std::nullopt;
  auto offscreen = tab.is_offscreen();
  // A rectangle is also rejected when its offscreen flag cannot be read.
  if (!offscreen || *offscreen) return std::nullopt;
  return rect;
}

LocateReport locate_guarded_tab(LocateAccess& access, GuardConfig config, double scale) {
  LocateReport report;
  const Run run(access);
  auto client = create_automation(access.browsers.automation);
  if (!client) {
    report.lines.push_back("locate: uia init: " + client.error());
    return report;
  }
  platform::Automation& c = **client;
  auto windows = list_browser_windows(c, access.browsers);
  const double s = scale > 0.0 ? scale : 1.0;  // NaN fails the comparison too
  std::uint32_t verified = 0;

  for (BrowserWindow& w : windows) {
    // The deadline is checked before each window; restoring a minimised window can take 300 ms on
    // its own.
    if (run.past_deadline()) {
      report.lines.push_back(fmt::format("locate: budget exhausted before {} ({}ms)", w.exe, run.ms()));
      break;
    }
    platform::Element& window = *w.element;
    restore_if_minimized(window, access.sleep);
    for (const auto& t : find_tab_items(c, window)) {
      // This is checked before every tab, candidate or not. After the fourth candidate the next
      // tab ends the call, but if the fourth was the very last tab the loop ends and the no-match
      // line is written.
      if (verified >= kLocateMaxCandidates || run.past_deadline()) {
        report.lines.push_back(fmt::format("locate: budget exhausted verified={} ({}ms)", verified, run.ms()));
        return report;
      }
      const std::string name = t->name().value_or("");
      std::optional<std::string> first;
      // A selected tab is judged by its title and its address, and skipped when the address cannot
      // be read; any other tab is judged by its title alone.
      if (is_tab_selected(*t)) {
        const auto address = read_address_bar(c, window);
        if (!address) continue;
        first = match_tab_rule(config, name, address);
      } else {
        first = match_tab_rule(config, name, std::nullopt);
      }
      if (!first) continue;

      // The count rises before selecting, so candidates that fail to select or are rejected still
      // use up the four.
      ++verified;
      const std::string short_name = utf8_cut(name, 30);
      report.lines.push_back(fmt::format("locate: candidate {} \"{}\" ({}ms)", w.exe, short_name, run.ms()));
      if (select_tab(*t).outcome == SelectOutcome::failed) {
        report.lines.push_back(fmt::format("locate: select failed \"{}\"", short_name));
        continue;
      }
      // The address bar is read 200 ms after the selection.
      access.sleep(std::chrono::milliseconds(200));
      const std::string address = read_address_bar(c, window).value_or("");
      // This second match is the confirmation; an address that cannot be read goes in as an empty
      // text.
      const auto rule = match_tab_rule(config, name, address);
      if (!rule) {
        report.lines.push_back(fmt::format("locate: candidate rejected by url \"{}\" url={}", short_name, address));
        continue;
      }
      // The first confirmed candidate ends the search, even when place cannot measure its window
      // and the location stays none; no deadline check comes before it.
      report.location = place(access, run, w, *t, name, *rule, s, report.lines);
      return report;
    }
  }
  report.lines.push_back(fmt::format("locate: no matching tab verified={} ({}ms)", verified, run.ms()));
  return report;
}

}  // namespace wimbler
