#pragma once
// HTTPS requests. Blocking: call it from the runtime's blocking pool only. Production (libcurl) speaks
// HTTPS only, checks certificates, follows no redirects and bounds the whole exchange by the time-out.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace wimbler::platform {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string user_agent;
  std::chrono::milliseconds timeout{8000};
  std::size_t max_body_bytes = 1u << 20;  // a longer answer is an error
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

class Http {
 public:
  virtual ~Http() = default;
  // The response of any status, or an error text for a failed exchange (refused, time-out, TLS).
  virtual Result<HttpResponse> send(const HttpRequest& request) = 0;
  // Ends every exchange under way at once (each fails) and refuses new ones: the program is ending.
  virtual void cancel_all() {}
};

}  // namespace wimbler::platform
