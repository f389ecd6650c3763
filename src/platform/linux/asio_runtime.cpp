#include "platform/linux/asio_runtime.hpp"

#include <asio.hpp>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/task.hpp"

namespace wimbler::linux_platform {
namespace {

// Runs one item of work; an exception ends that item only.
void run_guarded(const std::function<void()>& work) { (void)platform::run_guarded("runtime", work); }

class AsioRuntime final : public platform::Runtime {
 public:
  AsioRuntime(unsigned workers, unsigned blocking_threads)
      : guard_(asio::make_work_guard(io_)), blocking_(blocking_threads) {
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { io_.run(); });
  }

  ~AsioRuntime() override { shutdown(); }

  void shutdown() override {
    std::call_once(stopped_, [this] {
      guard_.reset();
      io_.stop();
      for (auto& t : threads_) t.join();
      blocking_.stop();
      blocking_.join();
    });
  }

  void spawn(std::function<void()> work) override {
    asio::post(io_, [w = std::move(work)] { run_guarded(w); });
  }

  platform::TimerId after(platform::Duration delay, std::function<void()> work) override {
    auto timer = std::make_shared<asio::steady_timer>(io_, delay);
    platform::TimerId id;
    {
      std::lock_guard lock(mutex_);
      id = next_id_++;
      timers_.emplace(id, timer);
    }
    timer->async_wait([this, id, timer, w = std::move(work)](const asio::error_code& ec) {
      {
        std::lock_guard lock(mutex_);
        timers_.erase(id);
      }
      if (!ec) run_guarded(w);
    });
    return id;
  }

  bool cancel(platform::TimerId id) override {
    std::shared_ptr<asio::steady_timer> timer;
    {
      std::lock_guard lock(mutex_);
      auto it = timers_.find(id);
      if (it == timers_.end()) return false;
      timer = it->second;
      timers_.erase(it);
    }
    timer->cancel();
    return true;
  }

  void spawn_blocking(std::function<void()> work) override {
    asio::post(blocking_, [w = std::move(work)] { run_guarded(w); });
  }

  std::int64_t monotonic_ms() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }

  std::int64_t unix_ms() const override { return system_clock().unix_ms(); }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  asio::thread_pool blocking_;
  std::vector<std::thread> threads_;
  std::once_flag stopped_;
  std::mutex mutex_;
  platform::TimerId next_id_ = 1;
  std::unordered_map<platform::TimerId, std::shared_ptr<asio::steady_timer>> timers_;
};

}  // namespace

std::unique_ptr<platform::Runtime> make_asio_runtime(unsigned workers, unsigned blocking_threads) {
  return std::make_unique<AsioRuntime>(workers, blocking_threads);
}

}  // namespace wimbler::linux_platform
