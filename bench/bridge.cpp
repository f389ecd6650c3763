// The page bridge on the real web view: the round trip of a command (page -> handler -> page) over
// 1,000 calls, and what 1,000 events cost. Starts its own Xvfb on a free display with private folders.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/linux/gtk_host.hpp"

namespace wimbler::embedded {
// The asset table given to GtkHost; the window spec below names its page, bench.html, against it.
const platform::AssetTable& probe_assets();
}

namespace {

using namespace wimbler;
using nlohmann::json;

// Starts Xvfb and returns its pid with `display` set to ":N", or -1. With -displayfd, Xvfb picks a
// free display and writes its number and a newline to the pipe. If exec fails, the child exits 127
// and the read hits end of file with no digits, so the result is -1.
pid_t start_xvfb(std::string& display) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    // A new session makes Xvfb the leader of its own process group, which main signals as -pid on
    // the way out.
    setsid();
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 1);
    dup2(devnull, 2);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent drops its copy of the write end; otherwise the read below would never see end of
  // file if Xvfb exits without writing.
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return -1;
  display = ":" + number;
  return pid;
}

// Nearest rank on a sorted copy, with the index rounded. For 999 times, p 0.5 picks index 499 and
// p 0.99 picks 988 (0.99*998+0.5 = 988.52). The vector must not be empty; the caller checks.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/wimbler-bench-XXXXXX";
  const std::filesystem::path root = mkdtemp(pattern);
  // XDG_RUNTIME_DIR must be owner-only (0700), so each folder gets exactly owner_all.
  for (const char* sub : {"home", "runtime", "config", "data", "cache"}) {
    std::filesystem::create_directories(root / sub);
    std::filesystem::permissions(root / sub, std::filesystem::perms::owner_all);
  }
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  // Turns off the accessibility bridge and drops any inherited session bus and Wayland display, so
  // GTK works only against the Xvfb display.
  setenv("NO_AT_BRIDGE", "1", 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("WAYLAND_DISPLAY");
  std::string display;
  const pid_t xvfb = start_xvfb(display);
  if (xvfb < 0) {
    std::fprintf(stderr, "bench: Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", display.c_str(), 1);

  int status = 1;
  // Built only after DISPLAY points at Xvfb.
  linux_platform::GtkHost host(argc, argv, embedded::probe_assets());
  platform::AppCallbacks callbacks;
  platform::Framework* framework = nullptr;
  // Keeps the framework so the report handler can emit events and request exit.
  callbacks.setup = [&](platform::Framework& fw) -> Status {
    framework = &fw;
    platform::WindowSpec spec;
    spec.label = "bench";
    spec.page = "bench.html";
    spec.size = {400, 300};
    return fw.windows.create(spec);
  };
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  auto answer = [&](const platform::CommandCall& call) -> platform::CommandReply {
    if (call.command == "echo") return platform::PageValue(call.args);
    if (call.command == "trip") {
      arrivals.push_back(std::chrono::steady_clock::now());
      return platform::PageValue(call.args);
    }
    if (call.command != "report") return fail(platform::command_not_found_text(call.command));
    // A missing case reads as empty, matches neither branch and just gets a null reply.
    const std::string which = call.args.value("case", "");
    if (which == "round-trips") {
      std::vector<double> times;
      // Each gap between consecutive trip arrivals is one timing, so 1,000 trips yield 999 times.
      for (std::size_t i = 1; i < arrivals.size(); ++i) {
        times.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
      }
      if (times.empty()) return fail("no round trips");
      std::printf("command round trip over %zu calls: p50 %.3f ms, p99 %.3f ms, max %.3f ms (goal p50 <= 0.5 ms)\n",
                  times.size(), percentile(times, 0.5), percentile(times, 0.99),
                  *std::max_element(times.begin(), times.end()));
      std::printf("  as the page saw it: %.1f ms for the %zu calls\n", call.args.value("ms", 0.0), times.size());
      // Then 1,000 events sent from another thread, as the runtime's workers send them.
      (void)framework->pages.emit_to("bench", "start-events", 1000);
      // Detached, so this handler returns and its reply settles while the events are still being
      // sent.
      std::thread([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000; ++i) (void)framework->pages.emit_to("bench", "bench", i);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("1000 events: %.3f ms to send from a worker thread (%.1f us each)\n", ms, ms);
        std::fflush(stdout);
      }).detach();
    } else if (which == "events") {
      const double ms = call.args.value("ms", 0.0);
      std::printf("1000 events: %.3f ms in the page from the first to the last (%.1f us each)\n", ms, ms);
      // The only place status becomes 0; request_exit makes host.run return.
      status = 0;
      framework->run.request_exit(0);
    }
    std::fflush(stdout);
    return platform::PageValue(nullptr);
  };
  callbacks.invoke = [&](const platform::CommandCall& call, platform::Reply reply) { reply.settle(answer(call)); };
  platform::AppIdentity identity{"com.varneth.wimbler.bench", "Wimbler bench", {}};
  auto code = host.run(identity, std::move(callbacks));
  // Signals Xvfb's process group, then Xvfb itself, and reaps it before the folders are removed.
  kill(-xvfb, SIGTERM);
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing.
  std::filesystem::remove_all(root, ec);
  // A host error exits 1 even when the run reported success.
  if (!code) {
    std::fprintf(stderr, "bench: %s\n", code.error().c_str());
    return 1;
  }
  return status;
}
