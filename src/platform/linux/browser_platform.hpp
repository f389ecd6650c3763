#pragma once
// The Linux side of browser inspection: accessibility over AT-SPI (a private D-Bus connection,
// every call on one thread), windows and keys over X11/XTest, process images from /proc.

#include <memory>

#include "platform/automation.hpp"
#include "platform/input.hpp"

namespace wimbler::linux_platform {

struct BrowserPlatform {
  std::shared_ptr<platform::AutomationService> automation;
  std::shared_ptr<platform::Input> input;
  std::shared_ptr<platform::Processes> processes;
};

BrowserPlatform make_browser_platform();

}  // namespace wimbler::linux_platform
