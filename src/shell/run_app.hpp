#pragma once
// The program's start: the application's callbacks handed to the host, whose event loop then owns
// the thread until the process ends.

#include "platform/framework.hpp"

namespace wimbler {

// Returns the process's exit code; "error while building Wimbler" and the reason on standard error
// when the application cannot be built.
int run_app(platform::AppHost& host);

}  // namespace wimbler
