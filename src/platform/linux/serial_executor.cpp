#include "platform/linux/serial_executor.hpp"

#include <pthread.h>

namespace wimbler::linux_platform {

SerialExecutor::SerialExecutor(std::string name, std::function<void()> init)
    : thread_([this, name = std::move(name), init = std::move(init)]() mutable { run(std::move(name), std::move(init)); }) {}

SerialExecutor::~SerialExecutor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (!thread_.joinable()) return;
  // The last owner may let go from inside a job; the thread then ends by itself.
  if (on_thread()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void SerialExecutor::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void SerialExecutor::run(std::string name, std::function<void()> init) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  if (init) init();
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and every job posted before has run
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace wimbler::linux_platform
