#include "shell/run_app.hpp"

#include <cstdio>

#include "shell/config.hpp"

namespace wimbler {

int run_app(platform::AppHost& host) {
  platform::AppCallbacks callbacks;
  auto code = host.run(app_identity(), std::move(callbacks));
  if (!code) {
    std::fprintf(stderr, "error while building Wimbler: %s\n", code.error().c_str());
    return 1;
  }
  return *code;
}

}  // namespace wimbler
