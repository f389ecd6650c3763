// A full guard-poll equivalent against real browsers: client, browser windows, per window the
// address bar and the tab items with their names and selection, and the rule match of every tab.
// Without arguments it starts its own virtual desktop with Chromium and Firefox ESR showing about
// 20 tabs (bench/guard_poll_desktop.py) and runs itself inside it. The poll is measured in turns
// with the same queries made through libatspi (A B A B ...): the medians with their ranges, the
// ratio, and the CPU time one poll costs this process, the bus daemon, the registry and the
// browsers.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "guard_poll/cpu_use.hpp"
#include "guard_poll/libatspi_poll.hpp"
#include "guard/browser_tabs.hpp"
#include "guard/browser_windows.hpp"
#include "guard/guard_tick.hpp"
#include "sites/rule_match.hpp"
#include "guard/tab_closer.hpp"
#include "guard/tab_locator.hpp"
#include "platform/linux/browser_platform.hpp"

using namespace wimbler;

namespace {

// The guard thread's way: the whole poll is handed to the accessibility thread at once.
std::size_t poll_once(BrowserAccess& access, const GuardConfig& config, std::size_t& guarded) {
  std::vector<BrowserTab> tabs;
  auto done = access.automation.with_client([&](platform::Automation& client) {
    tabs = read_browser_tabs(client, list_browser_windows(client, access));
  });
  if (!done) return 0;
  guarded = 0;
  for (const auto& t : tabs) {
    if (match_tab_rule(config, t.title, t.url)) ++guarded;
  }
  return tabs.size();
}

// Every call handed over on its own, as a caller that does not hand over whole operations.
std::size_t poll_call_by_call(BrowserAccess& access) {
  auto client = create_automation(access.automation);
  if (!client) return 0;
  return read_browser_tabs(**client, list_browser_windows(**client, access)).size();
}

int inside(int expected_tabs) {
  auto platform = linux_platform::make_browser_platform();
  BrowserAccess access{*platform.automation, *platform.processes, PROCESS_NAME_CACHE};
  GuardConfig config;
  config.presets = {"youtube", "reddit", "netflix", "twitch", "tiktok"};
  std::size_t guarded = 0;
  // Ready when every tab is readable with its title.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  std::size_t seen = 0;
  while ((seen = poll_once(access, config, guarded)) < static_cast<std::size_t>(expected_tabs) || guarded < 10) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "the browsers did not show their tabs in time (%zu tabs, %zu guarded)\n", seen, guarded);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  if (!bench::libatspi_start()) {
    std::fprintf(stderr, "libatspi could not connect to the accessibility bus\n");
    return 1;
  }
  const auto own_pid = static_cast<std::uint32_t>(getpid());
  for (int i = 0; i < 3; ++i) {  // warm: both open their peer connections and fill their caches
    poll_once(access, config, guarded);
    (void)bench::libatspi_poll(own_pid);
  }
  std::vector<std::uint32_t> browser_pids;
  (void)access.automation.with_client([&](platform::Automation& client) {
    for (const auto& w : list_browser_windows(client, access)) browser_pids.push_back(w.pid);
  });
  const bench::CpuMeter meter(browser_pids);
  if (!meter.complete()) std::fprintf(stderr, "CPU figures incomplete: %s\n", meter.describe().c_str());
  // In turns, so that both ways see the same machine load.
  constexpr int kRuns = 30;
  std::vector<double> ms;
  std::vector<double> ref;
  bench::CpuSample cpu_ours;
  bench::CpuSample cpu_ref;
  std::size_t tabs = 0;
  std::size_t ref_tabs = 0;
  auto timed = [](auto&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  auto measured = [&](bench::CpuSample& cpu, auto&& f) {
    const bench::CpuSample before = meter.before();
    const double t = timed(f);
    cpu += meter.after() - before;
    return t;
  };
  for (int i = 0; i < kRuns; ++i) {
    ms.push_back(measured(cpu_ours, [&] { tabs = poll_once(access, config, guarded); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ref.push_back(measured(cpu_ref, [&] { ref_tabs = bench::libatspi_poll(own_pid); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 0 ? (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2 : v[v.size() / 2];
  };
  auto range = [](const std::vector<double>& v) {
    static char buf[64];
    std::snprintf(buf, sizeof buf, "[%.1f–%.1f]", *std::min_element(v.begin(), v.end()),
                  *std::max_element(v.begin(), v.end()));
    return std::string(buf);
  };
  std::printf("guard poll over 2 browsers, %zu tabs (%zu guarded): median %.2f ms %s (%d runs; goal <= 15 ms)\n", tabs,
              guarded, median(ms), range(ms).c_str(), kRuns);
  std::printf("libatspi reference, same queries: median %.2f ms %s (%zu tabs; %d runs, in turns with ours)\n",
              median(ref), range(ref).c_str(), ref_tabs, kRuns);
  {
    std::vector<std::pair<std::string, std::size_t>> ref_windows;
    (void)bench::libatspi_poll(own_pid, &ref_windows);
    for (const auto& [title, n] : ref_windows) std::printf("  libatspi: \"%s\": %zu tabs\n", title.c_str(), n);
    std::vector<BrowserTab> ours;
    (void)access.automation.with_client([&](platform::Automation& client) {
      ours = read_browser_tabs(client, list_browser_windows(client, access));
    });
    std::map<std::string, std::size_t> per_window;
    for (const auto& t : ours) ++per_window[t.window_title];
    for (const auto& [title, n] : per_window) std::printf("  ours: \"%s\": %zu tabs\n", title.c_str(), n);
  }
  std::printf("ratio ours / libatspi: %.2f (medians; goal <= 1.00)\n", median(ms) / median(ref));
  auto print_cpu = [&](const char* who, const bench::CpuSample& c) {
    const double n = kRuns;
    std::printf("CPU per poll, %s: program %.2f ms, bus daemon %.2f ms, registry %.2f ms, browsers %.2f ms; "
                "together %.2f ms\n",
                who, c.program_ms / n, c.daemon_ms / n, c.registry_ms / n, c.browsers_ms / n,
                (c.program_ms + c.daemon_ms + c.registry_ms + c.browsers_ms) / n);
  };
  print_cpu("ours", cpu_ours);
  print_cpu("libatspi", cpu_ref);
  std::printf("  (%s; others' times from utime+stime in clock ticks, summed over the %d polls)\n",
              meter.describe().c_str(), kRuns);
  std::printf("runs, ours:");
  for (double v : ms) std::printf(" %.1f", v);
  std::printf("\nruns, libatspi:");
  for (double v : ref) std::printf(" %.1f", v);
  std::printf("\n");
  std::vector<double> hop;
  for (int i = 0; i < 20; ++i) {
    hop.push_back(timed([&] { (void)poll_call_by_call(access); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  std::printf("the same poll handing over each call: median %.2f ms %s\n", median(hop), range(hop).c_str());
  // One full guard tick: the poll and the bookkeeping under the state's lock, as the guard thread
  // does it (the tray refresh is posted, not waited for).
  std::vector<double> tick;
  RuntimeState rt = RuntimeState::initial(0);
  std::mutex rt_mutex;
  for (int i = 0; i < 20; ++i) {
    tick.push_back(timed([&] {
      GuardPoll poll;
      auto done = access.automation.with_client([&](platform::Automation& client) {
        const auto windows = list_browser_windows(client, access);
        poll.browser_running = !windows.empty();
        poll.tabs = read_browser_tabs(client, windows);
      });
      if (!done) poll = GuardPoll::failed(done.error());
      std::lock_guard lock(rt_mutex);
      rt.armed = true;
      rt.accumulated = 0;
      (void)guard_tick(rt, config, false, poll, i);
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  std::printf("guard tick (poll + bookkeeping): median %.2f ms, min %.2f, max %.2f (20 runs; goal <= 15 ms)\n",
              median(tick), *std::min_element(tick.begin(), tick.end()), *std::max_element(tick.begin(), tick.end()));

  // Locating the one tab of a site that only the second browser shows, as a chase does it, beside
  // the fixed 200 ms wait after selecting the candidate.
  {
    GuardConfig only_second;
    only_second.presets = {"netflix"};
    std::vector<double> total_ms;
    std::vector<double> beyond_ms;
    LocateReport located;
    for (int i = 0; i < 20; ++i) {
      std::chrono::milliseconds waited{0};
      LocateAccess locator{access, *platform.input,
                           [&waited](std::chrono::milliseconds d) {
                             waited += d;
                             std::this_thread::sleep_for(d);
                           },
                           [] {
                             return std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
                           }};
      const double t = timed([&] { located = locate_guarded_tab(locator, only_second, 1.0); });
      total_ms.push_back(t);
      beyond_ms.push_back(t - static_cast<double>(waited.count()));
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::printf("locate the guarded tab (2 browsers, %zu tabs, candidate in the second): median %.2f ms, of which "
                "the fixed waits 200 ms; beyond them median %.2f ms, min %.2f, max %.2f (20 runs; goal <= 50 ms)\n",
                tabs, median(total_ms), median(beyond_ms), *std::min_element(beyond_ms.begin(), beyond_ms.end()),
                *std::max_element(beyond_ms.begin(), beyond_ms.end()));
    for (const auto& line : located.lines) std::printf("  %s\n", line.c_str());
  }

  // Closing every guarded tab, and how long that takes beyond the closer's fixed waits.
  std::chrono::milliseconds fixed{0};
  CloseAccess closer{access, *platform.input, [&fixed](std::chrono::milliseconds d) {
                       fixed += d;
                       std::this_thread::sleep_for(d);
                     }};
  CloseReport report;
  const double total = timed([&] { report = close_guarded_tabs(closer, config); });
  // The fixed waits: 200 ms after selecting and 250 ms after closing each tab (no candidate here is
  // rejected); the closer's other waits are its checks that a closed tab has left the tab list.
  const double per_tab = static_cast<double>((kAfterSelect + kAfterClose).count());
  const double waits = per_tab * static_cast<double>(report.closed);
  const double beyond = total - waits;
  std::printf("closing %llu guarded tabs: %.0f ms; beyond the fixed waits (%.0f ms) %.0f ms, %.0f ms per tab "
              "(of which waiting for closed tabs to leave the list %.0f ms)\n",
              static_cast<unsigned long long>(report.closed), total, waits, beyond,
              report.closed > 0 ? beyond / static_cast<double>(report.closed) : 0.0,
              static_cast<double>(fixed.count()) - waits);
  for (const auto& line : report.lines) std::printf("  %s\n", line.c_str());

  std::printf("machine load (1 min): %s", [] {
    static char buf[128] = "?\n";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
      if (std::fgets(buf, sizeof buf, f) == nullptr) buf[0] = 0;
      std::fclose(f);
    }
    return buf;
  }());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--inside") return inside(std::atoi(argv[2]));
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return 1;
  const std::string script = std::string(WIMBLER_SOURCE_DIR) + "/bench/guard_poll_desktop.py";
  execl("/usr/bin/python3", "python3", script.c_str(), self, static_cast<char*>(nullptr));
  std::perror("python3");
  return 1;
}
