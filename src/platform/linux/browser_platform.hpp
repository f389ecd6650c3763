#pragma once
// The Linux side of browser inspection: accessibility over AT-SPI (a private D-Bus connection,
// every call on one thread), windows and keys over X11/XTest, process images from /proc.

#include <functional>
#include <memory>
#include <string>

#include "platform/automation.hpp"
#include "platform/input.hpp"

namespace wimbler::linux_platform {

struct BrowserPlatform {
  std::shared_ptr<platform::AutomationService> automation;
  std::shared_ptr<platform::Input> input;
  std::shared_ptr<platform::Processes> processes;
};

// The accessibility service's notices go to `notice` (any thread), else to standard error.
BrowserPlatform make_browser_platform(std::function<void(const std::string&)> notice = {});

}  // namespace wimbler::linux_platform
