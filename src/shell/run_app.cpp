/*
 * Starts the program: run_app builds the usage stats, hands the host callbacks that share one
 * AppHolder on its stack, and returns the host's exit code. The App and its commands are built
 * lazily, by AppHolder::with, on the first callback that supplies the framework.
 */
#include "shell/run_app.hpp"

#include <cstdio>
#include <memory>

#include "shell/app.hpp"
#include "shell/command_table.hpp"
#include "shell/config.hpp"
#include "shell/exit.hpp"
#include "shell/shell_commands.hpp"
#include "shell/tray.hpp"
#include "shell/window_commands.hpp"
#include "shell/windows.hpp"

namespace wimbler {
namespace {

// The application handle, made when the host first hands over its framework, and the command table,
// filled before any page exists.
struct AppHolder {
  ManagedState managed;
  std::unique_ptr<UsageStats> stats;
  platform::Runtime* runtime = nullptr;
  std::unique_ptr<App> app;
  CommandTable commands;

  // Builds App only once, and later callbacks get the same object. The command lambdas capture it
  // by reference, which stays valid because app is never reset.
  App& with(platform::Framework& framework) {
    if (!app) {
      app = std::make_unique<App>(App{framework, managed});
      App& a = *app;
      a.runtime = runtime;
      a.stats = stats.get();
      add_shell_commands(commands, ShellCommandDeps{managed, [&a](const std::string& url) { open_in_browser(a, url); },
                                                    [&a] { refresh_tray(a); }, a.log});
      add_window_commands(commands, a);
    }
    return *app;
  }
};

}  // namespace

int run_app(platform::AppHost& host, RunServices services) {
  AppHolder holder;
  holder.runtime = &services.runtime;
  std::string endpoint = config::kStatsEndpoint;
  // An environment value overrides the default endpoint only when it is present and non-empty.
  if (auto url = services.env("WIMBLER_STATS_URL"); url && !url->empty()) endpoint = *url;
  holder.stats = std::make_unique<UsageStats>(UsageStats{services.runtime, services.http, endpoint, services.env});

  platform::AppCallbacks callbacks;
  callbacks.on_second_instance = [&](platform::Framework& fw, const platform::SecondLaunch& launch) {
    on_second_instance(holder.with(fw), launch);
  };
  // Uses the table directly without building App, so commands exist only after an earlier
  // callback, such as setup, has called with.
  callbacks.invoke = [&](const platform::CommandCall& call) { return dispatch_invoke(holder.commands, call); };
  callbacks.setup = [&](platform::Framework& fw) { return setup_app(holder.with(fw), services.env); };
  callbacks.on_window_event = [&](platform::Framework& fw, platform::WindowEvent& event) {
    on_window_event(holder.with(fw), event);
  };
  callbacks.on_run_event = [&](platform::Framework& fw, platform::RunEvent& event) {
    handle_run_event(holder.with(fw), event);
  };
  auto code = host.run(app_identity(), std::move(callbacks));
  // Runs after host.run returns and before holder and its managed state go out of scope.
  services.runtime.shutdown();  // no task may outlive the state it works on
  if (!code) {
    std::fprintf(stderr, "error while building Wimbler: %s\n", code.error().c_str());
    return 1;
  }
  return *code;
}

}  // namespace wimbler
