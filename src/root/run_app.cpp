#include "root/run_app.hpp"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

#include "root/composition.hpp"
#include "app/config.hpp"
#include "app/usage_stats.hpp"
#include "guard/guard_loop.hpp"
#include "platform/task.hpp"
#include "shell/exit.hpp"

namespace wimbler {

std::atomic<bool> QUIT_APPROVED{false};

namespace {

// WIMBLER_PAGE_REST_S: whole seconds the pet sleeps under the program's loop before its page rests (0:
// never), for tests and benchmarks that cannot wait the default; anything else keeps the default.
std::optional<std::chrono::seconds> page_rest_after(const EnvLookup& env) {
  const auto text = env ? env("WIMBLER_PAGE_REST_S") : std::nullopt;
  if (!text || text->empty() || text->size() > 6) return std::nullopt;
  long seconds = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + (c - '0');
  }
  return std::chrono::seconds(seconds);
}

// The application handle, made when the host first hands over its framework.
struct AppHolder {
  RunServices& services;
  ManagedState managed;
  std::unique_ptr<UsageStats> stats;
  std::unique_ptr<App> app;
  GuardThread guard;

  App& with(platform::Framework& framework) {
    if (!app) {
      app = std::make_unique<App>(App{framework, managed, services.log, QUIT_APPROVED, services.runtime,
                                      services.random, stats.get(), services.browsers, {}});
      if (services.updaters) app->updaters = &services.updaters;
      if (auto rest = page_rest_after(services.env)) app->pet_page_rest_after = *rest;
      app->camera_origin = config::kCameraOrigin;
      connect_hooks(*app);
      app->hooks.start_guard = [this] { guard.start(*app); };
    }
    return *app;
  }
};

}  // namespace

int run_app(platform::AppHost& host, RunServices services) {
  // Work that fails anywhere (tasks, timers, posted work, main-loop actions) is written to the log.
  LogFile& log = services.log;
  platform::set_failure_reporter([&log](const std::string& text) { log.append(text); });

  std::optional<CommandTable> commands;
  try {
    commands.emplace(program_commands());
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "error while building Wimbler: %s\n", e.what());
    return 1;
  }

  AppHolder holder{services, {}, nullptr, nullptr, {}};
  std::string endpoint = config::kStatsEndpoint;
  if (auto url = services.env("WIMBLER_STATS_URL"); url && !url->empty()) endpoint = *url;
  holder.stats = std::make_unique<UsageStats>(UsageStats{services.runtime, services.http, endpoint, services.env});

  platform::AppCallbacks callbacks;
  callbacks.on_second_instance = [&](platform::Framework& fw, const platform::SecondLaunch& launch) {
    on_second_instance(holder.with(fw), launch);
  };
  callbacks.invoke = [&](const platform::CommandCall& call, platform::Reply reply) {
    invoke_command(*commands, holder.app.get(), call, std::move(reply));
  };
  callbacks.setup = [&](platform::Framework& fw) { return setup_app(holder.with(fw), services.env); };
  callbacks.on_window_event = [&](platform::Framework& fw, platform::WindowEvent& event) {
    on_window_event(holder.with(fw), event);
  };
  callbacks.on_run_event = [&](platform::Framework& fw, platform::RunEvent& event) {
    handle_run_event(holder.with(fw), event);
  };
  // No thread or task may outlive the platform or the state it works on: both stop once the loop
  // has ended and before the host takes its windows, pages and tray down.
  auto stop_work = [&] {
    // Browser work first: the guard's poll and the closer's and locator's jobs make call after call
    // into the browsers, each bounded only by its own time-out, and the joins below wait for them.
    // A browser that answers every call a little under the time-out would hold the exit for as
    // long as the whole operation takes; stopped, the service fails every further call at once.
    if (services.browsers.automation != nullptr) services.browsers.automation->stop();
    holder.guard.stop();
    services.http.cancel_all();  // a report or a download in flight is abandoned, not waited for
    services.runtime.shutdown();
  };
  callbacks.before_teardown = stop_work;
  auto code = host.run(app_identity(), std::move(callbacks));
  stop_work();  // a host that ended before its loop ran; stopping twice changes nothing
  platform::set_failure_reporter(nullptr);
  if (!code) {
    std::fprintf(stderr, "error while building Wimbler: %s\n", code.error().c_str());
    return 1;
  }
  return *code;
}

}  // namespace wimbler
