// The executable's entry: the Linux host with the embedded front end, handed to run_app.

#include "platform/linux/gtk_host.hpp"
#include "shell/run_app.hpp"

namespace wimbler::embedded {
const platform::AssetTable& ui_assets();
}

int main(int argc, char** argv) {
  wimbler::linux_platform::GtkHost host(argc, argv, wimbler::embedded::ui_assets());
  return wimbler::run_app(host);
}
