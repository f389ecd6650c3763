#pragma once
// Process image paths from /proc/PID/exe (never the command line, which browsers rewrite).

#include <memory>

#include "platform/input.hpp"

namespace wimbler::linux_platform {

std::unique_ptr<platform::Processes> make_proc_processes();

}  // namespace wimbler::linux_platform
