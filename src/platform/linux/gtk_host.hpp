#pragma once
// The production application host: single instance first (a second launch hands over and ends
// before any toolkit start-up), then GTK and WebKit, the setup hook, the main loop, and the end of
// the process (an allowed exit request, the last window's exit request, SIGTERM or SIGINT).

#include <optional>
#include <string>

#include "platform/framework.hpp"
#include "platform/linux/installed_program.hpp"

namespace wimbler::linux_platform {

class TrayIndicator;

class GtkHost final : public platform::AppHost {
 public:
  GtkHost(int argc, char** argv, platform::AssetTable assets);
  ~GtkHost() override;

  Result<int> run(const platform::AppIdentity& identity, platform::AppCallbacks callbacks) override;

  // The program's icon in several sizes (files named "{n}x{n}.png"): the windows' icon and the tray's,
  // where a tray icon brings no picture of its own. Without it both are the desktop's generic icon.
  void set_app_icons(platform::AssetTable icons) { icons_ = icons; }

  // While run() runs, on the event-loop thread: the tray as GTK sees it (for tests and tools).
  TrayIndicator* tray_indicator() const { return tray_; }
  const InstalledProgram& program() const { return program_; }

 private:
  int argc_;
  char** argv_;
  platform::AssetTable assets_;
  platform::AssetTable icons_{};
  InstalledProgram program_;
  TrayIndicator* tray_ = nullptr;
};

}  // namespace wimbler::linux_platform
