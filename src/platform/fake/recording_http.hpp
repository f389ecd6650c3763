#pragma once
// An Http that records every request and answers from a script (200 with an empty body by default).

#include <deque>
#include <mutex>
#include <vector>

#include "platform/http.hpp"

namespace wimbler::fake {

class RecordingHttp final : public platform::Http {
 public:
  Result<platform::HttpResponse> send(const platform::HttpRequest& request) override {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (answers_.empty()) return platform::HttpResponse{200, {}};
    auto next = answers_.front();
    answers_.pop_front();
    return next;
  }

  void answer(Result<platform::HttpResponse> response) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(response));
  }

  std::vector<platform::HttpRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<platform::HttpRequest> requests_;
  std::deque<Result<platform::HttpResponse>> answers_;
};

}  // namespace wimbler::fake
