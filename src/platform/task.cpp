#include "platform/task.hpp"

#include <cstdio>
#include <mutex>

namespace wimbler::platform {
namespace {
std::mutex reporter_mutex;
std::function<void(const std::string&)>& reporter() {
  static std::function<void(const std::string&)> value;
  return value;
}
}  // namespace

void set_failure_reporter(std::function<void(const std::string&)> value) {
  std::lock_guard lock(reporter_mutex);
  reporter() = std::move(value);
}

void report_failure(std::string_view origin, std::string_view what) {
  std::function<void(const std::string&)> copy;
  {
    std::lock_guard lock(reporter_mutex);
    copy = reporter();
  }
  std::string text(origin);
  text += ": failed: ";
  text += what;
  if (copy) {
    copy(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

bool run_guarded(std::string_view origin, const std::function<void()>& work) noexcept {
  try {
    work();
    return true;
  } catch (const std::exception& e) {
    report_failure(origin, e.what());
  } catch (...) {
    report_failure(origin, "unknown exception");
  }
  return false;
}

}  // namespace wimbler::platform
