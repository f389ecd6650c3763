// The executable's entry: the Linux host with the embedded front end, the runtime, the HTTPS client,
// browser inspection and input, the updater, the log and the system's randomness, handed to run_app.

#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <string>

#include "app/config.hpp"
#include "root/run_app.hpp"
#include "app/usage_stats.hpp"
#include "platform/linux/asio_runtime.hpp"
#include "platform/linux/browser_platform.hpp"
#include "platform/linux/curl_http.hpp"
#include "platform/linux/file_updater.hpp"
#include "platform/linux/gtk_host.hpp"
#include "state/log.hpp"

namespace wimbler::embedded {
const platform::AssetTable& ui_assets();
const platform::AssetTable& icon_assets();
}

namespace {

// The updater of this build: it trusts only the public key compiled in. The manifest's address is the
// build's too, unless WIMBLER_UPDATE_URL names another (the tests' loopback server).
wimbler::platform::UpdaterFactory file_updaters(wimbler::platform::Http& http, const wimbler::EnvReader& env,
                                                const std::string& installed_path) {
  std::string manifest_url = wimbler::linux_platform::built_in_update_manifest_url();
  if (auto url = env("WIMBLER_UPDATE_URL"); url && !url->empty()) manifest_url = *url;
  return [&http, manifest_url, installed_path]() -> wimbler::Result<std::unique_ptr<wimbler::platform::Updater>> {
    wimbler::linux_platform::FileUpdaterConfig config;
    config.manifest_url = manifest_url;
    config.public_key = wimbler::linux_platform::built_in_update_public_key();
    config.running_version = wimbler::config::kVersion;
    config.installed_path = installed_path;
    config.user_agent = wimbler::usage_user_agent(wimbler::config::kVersion);
    auto made = wimbler::linux_platform::FileUpdater::create(http, std::move(config));
    if (!made) return wimbler::fail(made.error());
    return std::unique_ptr<wimbler::platform::Updater>(std::move(*made));
  };
}

}  // namespace

int main(int argc, char** argv) {
  // Blocks of 1 MB and more go back to the system when freed. glibc otherwise raises this limit
  // after each large block it frees, and a program that runs all day keeps every large text an
  // accessibility peer once sent in its heap.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  const wimbler::EnvReader env = wimbler::process_environment();
  auto runtime = wimbler::linux_platform::make_asio_runtime();
  // WIMBLER_CA_FILE: a certificate bundle to trust instead of the system's (the tests' own CA).
  auto http = wimbler::linux_platform::make_curl_http(env("WIMBLER_CA_FILE").value_or(""));
  auto browsers = wimbler::linux_platform::make_browser_platform(
      [](const std::string& line) { wimbler::append_log_line(line); });
  wimbler::SystemRandom random;
  wimbler::linux_platform::GtkHost host(argc, argv, wimbler::embedded::ui_assets());
  host.set_app_icons(wimbler::embedded::icon_assets());
  return wimbler::run_app(host, wimbler::RunServices{*runtime, *http, env, wimbler::LOG_FILE, random,
                                                     {browsers.automation.get(), browsers.input.get(),
                                                      browsers.processes.get(), {}},
                                                     file_updaters(*http, env, host.program().path)});
}
