// The executable's entry: the Linux host with the embedded front end, the runtime, the HTTPS client,
// browser inspection and input, the log and the system's randomness, handed to run_app.

#include <cstdlib>

#include "app/run_app.hpp"
#include "app/usage_stats.hpp"
#include "platform/linux/asio_runtime.hpp"
#include "platform/linux/browser_platform.hpp"
#include "platform/linux/curl_http.hpp"
#include "platform/linux/gtk_host.hpp"

namespace wimbler::embedded {
const platform::AssetTable& ui_assets();
}

int main(int argc, char** argv) {
  const wimbler::EnvReader env = wimbler::process_environment();
  auto runtime = wimbler::linux_platform::make_asio_runtime();
  // WIMBLER_CA_FILE: a certificate bundle to trust instead of the system's (the tests' own CA).
  auto http = wimbler::linux_platform::make_curl_http(env("WIMBLER_CA_FILE").value_or(""));
  auto browsers = wimbler::linux_platform::make_browser_platform();
  wimbler::SystemRandom random;
  wimbler::linux_platform::GtkHost host(argc, argv, wimbler::embedded::ui_assets());
  return wimbler::run_app(host, wimbler::RunServices{*runtime, *http, env, wimbler::LOG_FILE, random,
                                                     {browsers.automation.get(), browsers.input.get(),
                                                      browsers.processes.get()}});
}
