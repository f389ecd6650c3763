#pragma once
// Automation over AT-SPI 2, spoken over a private D-Bus connection to the accessibility bus (see
// atspi_bus.hpp): nothing is shared with GTK's own accessibility bridge in this process. Every
// call runs on one executor thread, bounded by a short time-out; callers on any thread use the
// elements as usual and each call is carried over. Our own process's windows are left out.
//
// Mapping: each application's children are the top-level windows, its toolkit name their class;
// roles map onto control types (page tab → tab item, entry → edit, combo box, push button); the
// SELECTED state and action 0 make the selection pattern, the Text interface the value pattern,
// the ICONIFIED state or the X11 window state the window pattern, action 0 of a showing button
// the invoke pattern. Descendants come from the Collection interface in document order (one call
// however deep the tab strip lies), without anything inside web documents.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/automation.hpp"
#include "platform/linux/x11_desktop.hpp"

namespace wimbler::linux_platform {

// A monotonic clock; what is read ahead is dated by it.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// Notices of the service (peer addresses refused, peer connections given up) go to `notice`, one
// line each, from the service's own thread. `clock`: the steady clock unless given.
std::unique_ptr<platform::AutomationService> make_atspi_automation(std::shared_ptr<X11Desktop> x11,
                                                                   std::function<void(const std::string&)> notice = {},
                                                                   MonotonicClock clock = {});

}  // namespace wimbler::linux_platform
