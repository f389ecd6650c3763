#pragma once
// The program's start: the application's callbacks handed to the host, whose event loop then owns
// the thread until the process ends.

#include "platform/framework.hpp"
#include "platform/http.hpp"
#include "platform/runtime.hpp"
#include "shell/setup.hpp"

namespace wimbler {

struct RunServices {
  platform::Runtime& runtime;
  platform::Http& http;
  EnvLookup env;
};

// Returns the process's exit code; "error while building Wimbler" and the reason on standard error
// when the application cannot be built.
int run_app(platform::AppHost& host, RunServices services);

}  // namespace wimbler
