/*
 * Extracts the host from an address in the manner of the URL Standard's parser. It strips and
 * cleans the text, reads the scheme, skips the slashes, and cuts the authority, userinfo and a
 * checked port. Bracketed hosts get a loose IPv6 check and are lowercased; non-special schemes
 * keep an opaque host. Special schemes decode percent escapes, map the host through ICU's UTS #46
 * ToASCII and finally normalise hosts ending in a number to dotted IPv4. The result is an error,
 * an empty optional for a URL without a host, or the host text.
 */
#include "sites/url_host.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace wimbler {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Returns -1 for a non-hex character, which callers use both for escapes and for digits of any
// radix.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // An escape needs two characters after the "%", and both must be hex; "%41" becomes "A", while
    // a malformed "%4G" is copied unchanged.
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hex_value(in[i + 1]);
      const int lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

// The URL Standard's forbidden host code points: any of these ends a host parse with an error.
bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Domains also refuse C0 controls, "%" and DEL on top of the host set.
  return is_forbidden_host_code_point(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

// One IPv4 part: decimal, 0x-prefixed hexadecimal or 0-prefixed octal. No value when invalid.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  // The prefix picks the radix: "0x1A" is 26 and "017" is 15. A lone "0" stays decimal, and "0x"
  // leaves an empty part, which is 0.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    const int d = hex_value(c);
    // A digit beyond the radix is invalid, so "08" fails as octal.
    if (d < 0 || d >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    // The clamp stops the value from growing past 2^40, which is above every limit parse_ipv4
    // allows, so it still reads as too large.
    if (value > 0xFFFFFFFFull * 256) value = 0xFFFFFFFFull * 256;  // stays "too large"
  }
  return value;
}

// Empty labels are kept: "a..b" gives "a", "", "b", and a trailing dot gives a final empty part.
std::vector<std::string_view> split_dots(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(host.substr(start));
      return parts;
    }
    parts.push_back(host.substr(start, dot - start));
    start = dot + 1;
  }
}

// Whether the host's last label is a number, which makes the whole host an IPv4 address.
bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  // One trailing empty label from a final dot is ignored; an entirely empty host is not a number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' &&
         (last[1] == 'x' || last[1] == 'X');
}

Result<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  // A single trailing dot is allowed, as in "1.2.3.4.".
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("IPv4 address with too many parts");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return fail("invalid IPv4 number");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail("IPv4 number out of range");
  }
  // The last number fills the remaining bytes. With four parts it must stay below 256, with one
  // part below 2^32, and with "1.2.3" below 65536.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail("IPv4 number out of range");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// Only a loose test: hex digits, colons and dots, with at least one colon; the structure of the
// groups is not checked.
bool plausible_ipv6(std::string_view inside) {
  if (inside.empty()) return false;
  for (char c : inside) {
    if (!(hex_value(c) >= 0 || c == ':' || c == '.')) return false;
  }
  return inside.find(':') != std::string_view::npos;
}

struct IdnaDeleter {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// One converter is opened on first use and shared from then on. It stays nullptr when opening
// fails, and every conversion then reports that IDNA is unavailable.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, IdnaDeleter> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    return std::unique_ptr<UIDNA, IdnaDeleter>(U_SUCCESS(status) ? idna : nullptr);
  }();
  return instance.get();
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return fail("IDNA is not available");
  // A 512-byte buffer serves most hosts; on overflow the call is repeated into a string sized to
  // the length ICU reported.
  std::array<char, 512> buffer{};
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), buffer.data(),
                                          static_cast<int32_t>(buffer.size()), &info, &status);
  std::string out;
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<std::size_t>(length));
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(), length,
                                    &info, &status);
  } else if (U_SUCCESS(status)) {
    out.assign(buffer.data(), static_cast<std::size_t>(length));
  }
  if (U_FAILURE(status)) return fail("invalid domain");
  // Browsers neither check hyphen placement nor DNS lengths (CheckHyphens and VerifyDnsLength off).
  const uint32_t ignored = UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                           UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  // Any error besides the hyphen and length checks rejects the domain.
  if ((info.errors & ~ignored) != 0) return fail("invalid domain");
  if (out.empty()) return fail("empty host");
  // The converted host is checked again, since the mapping can produce characters a domain must
  // not hold.
  for (char c : out) {
    if (is_forbidden_domain_code_point(c)) return fail("forbidden character in host");
  }
  return out;
}

Result<std::optional<std::string>> parse_url_host(std::string_view url) {
  // Leading and trailing C0 controls and spaces are dropped, tabs and newlines anywhere.
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
  std::string text;
  text.reserve(url.size());
  for (char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);
  }

  // Scheme.
  if (text.empty() || !is_ascii_alpha(text[0])) return fail("no scheme");
  std::size_t i = 1;
  while (i < text.size() && (is_ascii_alpha(text[i]) || is_ascii_digit(text[i]) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  if (i >= text.size() || text[i] != ':') return fail("no scheme");
  std::string scheme;
  for (std::size_t k = 0; k < i; ++k) scheme.push_back(ascii_lower(text[k]));
  std::string_view rest = std::string_view(text).substr(i + 1);

  const bool is_file = scheme == "file";
  // These special schemes get the stricter host handling, with a backslash counted as a slash.
  const bool special = is_file || scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
                       scheme == "ftp";
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

  if (!special) {
    // A non-special URL without "//" has no host, which is not an error.
    if (rest.size() < 2 || rest[0] != '/' || rest[1] != '/') return std::optional<std::string>{};
    rest.remove_prefix(2);
  } else {
    std::size_t slashes = 0;
    while (slashes < rest.size() && is_slash(rest[slashes])) ++slashes;
    if (is_file) {
      // "file://host/path"; "file:///path" and "file:/path" have no host.
      if (slashes != 2) return std::optional<std::string>{};
      slashes = 2;
    }
    rest.remove_prefix(slashes);
  }

  // Authority: up to the path, query or fragment.
  std::size_t end = 0;
  while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
  std::string_view authority = rest.substr(0, end);
  if (!is_file) {
    // Everything up to the last "@" is userinfo and is dropped, so "user:pw@host" keeps "host".
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  }

  std::string_view host = authority;
  std::string_view port;
  if (!host.empty() && host[0] == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return fail("unclosed IPv6 address");
    // For a bracketed host the port can only follow the closing bracket, after a ":".
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!port.empty()) {
      if (port[0] != ':') return fail("invalid port");
      port.remove_prefix(1);
    }
  } else if (!is_file) {
    // Elsewhere the first colon starts the port; file hosts keep their colons.
    const std::size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
    }
  }
  if (!port.empty()) {
    if (!std::all_of(port.begin(), port.end(), is_ascii_digit)) return fail("invalid port");
    // Leading zeros do not count, so "00080" is port 80 and an all-zero port is accepted. More
    // than five significant digits fail before stoul is reached.
    std::size_t digits = port.find_first_not_of('0');
    if (digits != std::string_view::npos && port.size() - digits > 5) return fail("invalid port");
    if (digits != std::string_view::npos && std::stoul(std::string(port.substr(digits))) > 65535) {
      return fail("invalid port");
    }
  }

  if (host.empty()) {
    // An empty host is an error for http-like schemes; file and non-special URLs simply have none.
    if (special && !is_file) return fail("empty host");
    return std::optional<std::string>{};
  }
  if (host[0] == '[') {
    // The host was cut just after "]", so "[::1]" leaves "::1" inside.
    const std::string_view inside = host.substr(1, host.size() - 2);
    if (!plausible_ipv6(inside)) return fail("invalid IPv6 address");
    std::string out = "[";
    for (char c : inside) out.push_back(ascii_lower(c));
    out.push_back(']');
    return std::optional<std::string>(std::move(out));
  }
  if (!special) {
    // Opaque hosts are returned as written, without lowercasing.
    for (char c : host) {
      if (is_forbidden_host_code_point(c)) return fail("forbidden character in host");
    }
    return std::optional<std::string>(std::string(host));
  }
  // Escapes are decoded before the IDNA mapping, so "ex%61mple.com" becomes "example.com".
  auto ascii = domain_to_ascii(percent_decode(host));
  if (!ascii) return fail(ascii.error());
  // The IPv4 test runs on the ASCII form, after the mapping has produced the final labels.
  if (ends_in_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return fail(v4.error());
    return std::optional<std::string>(std::move(*v4));
  }
  // For file URLs, "localhost" counts as no host.
  if (is_file && *ascii == "localhost") return std::optional<std::string>{};
  return std::optional<std::string>(std::move(*ascii));
}

}  // namespace wimbler
