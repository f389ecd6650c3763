/*
 * Checks a browser address by plain string steps: the bytes, then the scheme before the first
 * colon (http or https, any case), then "//" and an authority whose host part after its last "@"
 * is neither empty nor begins with a colon.
 */
#include "platform/web_address.hpp"

#include <cctype>
#include <string>

namespace wimbler::platform {

Status check_web_address(std::string_view url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) return fail("the address holds spaces or control characters");
  }
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return fail("not an absolute address");
  std::string scheme(url.substr(0, colon));
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return fail("only http and https addresses are opened");
  const std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return fail("not an absolute address");
  const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  const auto at = authority.rfind('@');
  const std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (host_port.empty() || host_port.front() == ':') return fail("the address has no host");
  return {};
}

}  // namespace wimbler::platform
