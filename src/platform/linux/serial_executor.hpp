#pragma once
// One thread that runs every job handed to it, in order. Libraries that are not thread-safe (the
// accessibility client library) are used only from such a thread: `call` runs a job there and
// waits for its result; called from the thread itself it runs the job at once.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace wimbler::linux_platform {

class SerialExecutor {
 public:
  // `name` names the thread; `init` runs on it first.
  SerialExecutor(std::string name, std::function<void()> init = {});
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  bool on_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Runs the job later on the thread, without waiting.
  void post(std::function<void()> job);

  template <class F>
  auto call(F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (on_thread()) return f();
    std::packaged_task<R()> task(std::forward<F>(f));
    auto future = task.get_future();
    post([&task] { task(); });
    return future.get();
  }

 private:
  void run(std::string name, std::function<void()> init);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace wimbler::linux_platform
