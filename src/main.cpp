// The executable's entry: the Linux host with the embedded front end, the runtime and the HTTPS
// client, handed to run_app.

#include <cstdlib>

#include "platform/linux/asio_runtime.hpp"
#include "platform/linux/curl_http.hpp"
#include "platform/linux/gtk_host.hpp"
#include "shell/run_app.hpp"
#include "shell/usage_stats.hpp"

namespace wimbler::embedded {
const platform::AssetTable& ui_assets();
}

int main(int argc, char** argv) {
  const wimbler::EnvReader env = wimbler::process_environment();
  auto runtime = wimbler::linux_platform::make_asio_runtime();
  // WIMBLER_CA_FILE: a certificate bundle to trust instead of the system's (the tests' own CA).
  auto http = wimbler::linux_platform::make_curl_http(env("WIMBLER_CA_FILE").value_or(""));
  wimbler::linux_platform::GtkHost host(argc, argv, wimbler::embedded::ui_assets());
  return wimbler::run_app(host, wimbler::RunServices{*runtime, *http, env});
}
