#include "platform/task.hpp"

#include <mutex>

namespace wimbler::platform {
namespace {
std::mutex reporter_mutex;
std::function<void(const std::string&)>& reporter() {
  static std::function<void(const std::string&)> value;
  return value;
}
}  // namespace

void set_task_failure_reporter(std::function<void(const std::string&)> value) {
  std::lock_guard lock(reporter_mutex);
  reporter() = std::move(value);
}

void report_task_failure(const std::string& what) {
  std::function<void(const std::string&)> copy;
  {
    std::lock_guard lock(reporter_mutex);
    copy = reporter();
  }
  if (copy) copy("task failed: " + what);
}

}  // namespace wimbler::platform
