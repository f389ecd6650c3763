#pragma once
// The production Runtime: an Asio io_context run by a few worker threads for tasks and timers, and a
// separate thread pool for blocking work, so that a slow browser or network call never delays a timer.

#include <memory>

#include "platform/runtime.hpp"

namespace wimbler::linux_platform {

std::unique_ptr<platform::Runtime> make_asio_runtime(unsigned workers = 2, unsigned blocking_threads = 4);

}  // namespace wimbler::linux_platform
