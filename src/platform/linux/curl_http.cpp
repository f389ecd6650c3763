/*
 * Sends one HTTPS request per call through a libcurl easy handle driven by a multi handle of its
 * own, collecting the answer body in memory up to a byte limit. send configures the easy handle,
 * then perform registers the multi handle in active_ under mutex_, so that cancel_all, from any
 * thread, can set cancelled_ and wake every pending poll. Nothing resets cancelled_: once it is
 * set, every later send on the same object ends aborted.
 */
#include "platform/linux/curl_http.hpp"

#include <curl/curl.h>

#include <mutex>
#include <set>

namespace wimbler::linux_platform {
namespace {

// Write target for on_data: the bytes received so far, the cap taken from the request, and whether
// the cap stopped the transfer.
struct Body {
  std::string data;
  std::size_t limit = 0;
  bool too_long = false;
};

std::size_t on_data(char* ptr, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  // A chunk that would push the total past the cap is dropped whole, never appended in part: with
  // limit 100 and 90 bytes held, a 20-byte chunk ends the transfer, while a 10-byte one is
  // accepted.
  if (body->data.size() + n > body->limit) {
    body->too_long = true;
    return 0;  // ends the transfer
  }
  body->data.append(ptr, n);
  return n;
}

class CurlHttp final : public platform::Http {
 public:
  explicit CurlHttp(std::string ca_file) : ca_file_(std::move(ca_file)) {
    // libcurl's global initialisation runs once per process, on the first CurlHttp built,
    // whichever thread builds it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  Result<platform::HttpResponse> send(const platform::HttpRequest& request) override {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return fail("cannot create an HTTPS client");
    CURL* h = curl.get();
    Body body;
    body.limit = request.max_body_bytes;
    char error[CURL_ERROR_SIZE] = {0};

    curl_slist* headers = nullptr;
    // Each header is sent as "name: value"; header_list frees the list only when send returns,
    // after the transfer that uses it.
    for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, &curl_slist_free_all);

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Only https is allowed, both for the first address and for any redirect target, and redirects
    // are not followed at all.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());
    // Keeps libcurl from using signals for its time-outs, which it needs when transfers run on
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    if (!request.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    if (request.method == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      // libcurl does not copy POSTFIELDS, so request.body must stay alive until perform returns,
      // which it does because request outlives send.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else if (request.method != "GET") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode rc = perform(h);
    // Checked before rc: a transfer cut off by on_data also fails with a write error, and the
    // cap's text replaces that error.
    if (body.too_long) return fail("the answer is longer than " + std::to_string(body.limit) + " bytes");
    if (rc != CURLE_OK) return fail(error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
    platform::HttpResponse response;
    // 4xx and 5xx answers are not failures here; the status goes back to the caller to judge.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(body.data);
    return response;
  }

  // Wakes each multi handle blocked in curl_multi_poll, so its loop sees the flag at once instead
  // of after up to a second.
  void cancel_all() override {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    for (CURLM* multi : active_) curl_multi_wakeup(multi);
  }

 private:
  // The exchange on a multi handle of its own, so that cancel_all can wake it at once.
  CURLcode perform(CURL* h) {
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK) return CURLE_FAILED_INIT;
    {
      std::lock_guard lock(mutex_);
      // Checked under the lock that cancel_all takes, so a handle is either refused here or
      // registered where cancel_all will wake it.
      if (cancelled_) {
        curl_multi_remove_handle(multi.get(), h);
        return CURLE_ABORTED_BY_CALLBACK;
      }
      active_.insert(multi.get());
    }
    // Stays aborted unless a DONE message arrives: a broken loop or a cancellation returns this
    // value.
    CURLcode rc = CURLE_ABORTED_BY_CALLBACK;
    int running = 1;
    while (running > 0) {
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
      // Waits at most 1000 ms for socket activity or a wake-up before checking the flag again.
      if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) break;
      std::lock_guard lock(mutex_);
      if (cancelled_) break;
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
        if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
      }
    }
    {
      std::lock_guard lock(mutex_);
      active_.erase(multi.get());
    }
    // Detached before the multi handle is cleaned up on return, leaving the easy handle to send's
    // own cleanup.
    curl_multi_remove_handle(multi.get(), h);
    return rc;
  }

  std::string ca_file_;
  std::mutex mutex_;
  bool cancelled_ = false;
  std::set<CURLM*> active_;
};

}  // namespace

std::unique_ptr<platform::Http> make_curl_http(std::string ca_file) { return std::make_unique<CurlHttp>(std::move(ca_file)); }

}  // namespace wimbler::linux_platform
