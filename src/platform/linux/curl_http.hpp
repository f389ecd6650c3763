#pragma once
// Http over libcurl: HTTPS only, certificate and host checks on, no redirects, a total time-out.

#include <memory>
#include <string>

#include "platform/http.hpp"

namespace wimbler::linux_platform {

// ca_file: a certificate bundle to trust instead of the system's (tests); empty for the system's.
std::unique_ptr<platform::Http> make_curl_http(std::string ca_file = {});

}  // namespace wimbler::linux_platform
