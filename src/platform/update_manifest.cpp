#include "platform/update_manifest.hpp"

#include <algorithm>

#include "base/json_strict.hpp"
#include "base/utf8.hpp"

namespace wimbler::platform {
namespace {

constexpr std::size_t kMaxVersionParts = 4;
constexpr std::size_t kMaxPartDigits = 9;

// A text from outside, quoted for an error text: at most 40 characters, never a broken one.
std::string shown_text(std::string_view text) {
  if (!utf8_valid(text)) return "(not UTF-8)";
  std::string cut = utf8_cut(text, 40);
  for (char& c : cut) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';  // one log line stays one line
  }
  if (cut.size() < text.size()) cut += "\u2026";
  return "\"" + cut + "\"";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_host_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
}

bool is_ipv6_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// Printable ASCII without space and the characters that RFC 3986 never allows unescaped.
bool is_path_char(char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  return std::string_view("\"<>\\^`{|}#").find(c) == std::string_view::npos;
}

Status check_authority(std::string_view authority) {
  if (authority.empty()) return fail("the address has no host");
  if (authority.find('@') != std::string_view::npos) return fail("the address carries user information");
  std::string_view host = authority;
  std::string_view port;
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos || close < 2) return fail("the address has a malformed IPv6 host");
    if (!std::all_of(authority.begin() + 1, authority.begin() + static_cast<std::ptrdiff_t>(close), is_ipv6_char)) {
      return fail("the address has a malformed IPv6 host");
    }
    host = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return fail("the address has a malformed host");
      port = rest.substr(1);
      if (port.empty()) return fail("the address has an empty port");
    }
  } else {
    const auto colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (port.empty()) return fail("the address has an empty port");
    }
    if (host.empty()) return fail("the address has no host");
    if (!std::all_of(host.begin(), host.end(), is_host_char)) return fail("the address has a malformed host");
    if (host.front() == '.' || host.front() == '-') return fail("the address has a malformed host");
  }
  if (!port.empty()) {
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit)) {
      return fail("the address has a malformed port");
    }
    const int number = std::stoi(std::string(port));
    if (number < 1 || number > 65535) return fail("the address has a malformed port");
  }
  return {};
}

Error wrong_type(const char* key, const char* what) {
  return fail(std::string("the manifest's \"") + key + "\" is not " + what);
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
  const auto bad = [&] { return fail("the version " + shown_text(text) + " is not dotted numbers such as 1.4.0"); };
  if (text.empty()) return bad();
  Version version;
  std::size_t start = 0;
  while (true) {
    const auto dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || part.size() > kMaxPartDigits) return bad();
    if (!std::all_of(part.begin(), part.end(), is_digit)) return bad();
    if (part.size() > 1 && part.front() == '0') return bad();
    std::uint32_t number = 0;
    for (char c : part) number = number * 10 + static_cast<std::uint32_t>(c - '0');
    version.parts.push_back(number);
    if (version.parts.size() > kMaxVersionParts) return bad();
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return version;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  const std::size_t n = std::max(a.parts.size(), b.parts.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t x = i < a.parts.size() ? a.parts[i] : 0;
    const std::uint32_t y = i < b.parts.size() ? b.parts[i] : 0;
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

Status check_update_url(std::string_view url) {
  if (url.size() > kMaxUpdateUrlBytes) {
    return fail("the address is longer than " + std::to_string(kMaxUpdateUrlBytes) + " bytes");
  }
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return fail("the address holds spaces, control or non-ASCII characters");
  }
  constexpr std::string_view scheme = "https://";
  if (url.substr(0, scheme.size()) != scheme) return fail("the address is not an https address");
  const std::string_view rest = url.substr(scheme.size());
  const auto end = rest.find_first_of("/?#");
  if (auto authority = check_authority(rest.substr(0, end)); !authority) return authority;
  if (end == std::string_view::npos) return {};
  const std::string_view tail = rest.substr(end);
  if (tail.find('#') != std::string_view::npos) return fail("the address carries a fragment");
  if (!std::all_of(tail.begin(), tail.end(), is_path_char)) return fail("the address holds characters an address may not");
  return {};
}

Result<UpdateManifest> parse_update_manifest(std::string_view text, std::uint64_t max_package_bytes) {
  if (text.size() > kMaxManifestBytes) {
    return fail("the manifest is longer than " + std::to_string(kMaxManifestBytes) + " bytes");
  }
  auto parsed = parse_json_strict(text, 4);
  if (!parsed) return fail("the manifest is not JSON: " + parsed.error());
  const nlohmann::json& doc = *parsed;
  if (!doc.is_object()) return fail("the manifest is not a JSON object");

  UpdateManifest manifest;
  bool seen_version = false, seen_url = false, seen_size = false, seen_signature = false;
  for (const auto& [key, value] : doc.items()) {
    if (key == "version") {
      if (!value.is_string()) return wrong_type("version", "a text");
      manifest.version = value.get<std::string>();
      if (auto v = parse_version(manifest.version); !v) return fail("the manifest's \"version\": " + v.error());
      seen_version = true;
    } else if (key == "url") {
      if (!value.is_string()) return wrong_type("url", "a text");
      manifest.url = value.get<std::string>();
      if (auto u = check_update_url(manifest.url); !u) return fail("the manifest's \"url\": " + u.error());
      seen_url = true;
    } else if (key == "size") {
      if (!value.is_number_unsigned()) return wrong_type("size", "a whole number of bytes");
      manifest.size = value.get<std::uint64_t>();
      if (manifest.size == 0) return fail("the manifest's \"size\" is 0");
      if (manifest.size > max_package_bytes) {
        return fail("the manifest's \"size\" " + std::to_string(manifest.size) + " is more than the limit of " +
                    std::to_string(max_package_bytes) + " bytes");
      }
      seen_size = true;
    } else if (key == "signature") {
      if (!value.is_string()) return wrong_type("signature", "a text");
      manifest.signature = value.get<std::string>();
      if (manifest.signature.empty()) return fail("the manifest's \"signature\" is empty");
      if (manifest.signature.size() > kMaxSignatureBytes) {
        return fail("the manifest's \"signature\" is longer than " + std::to_string(kMaxSignatureBytes) + " bytes");
      }
      seen_signature = true;
    } else {
      return fail("the manifest has an unknown key " + shown_text(key));
    }
  }
  if (!seen_version) return fail("the manifest has no \"version\"");
  if (!seen_url) return fail("the manifest has no \"url\"");
  if (!seen_size) return fail("the manifest has no \"size\"");
  if (!seen_signature) return fail("the manifest has no \"signature\"");
  return manifest;
}

Result<std::string> version_from_trusted_comment(std::string_view comment) {
  constexpr std::string_view prefix = "version:";
  if (comment.substr(0, prefix.size()) != prefix) {
    return fail("the signature's trusted comment does not begin with \"version:\"");
  }
  const std::string_view rest = comment.substr(prefix.size());
  const std::string version(rest.substr(0, rest.find_first_of(" \t")));
  if (auto v = parse_version(version); !v) return fail("the signature's trusted comment: " + v.error());
  return version;
}

}  // namespace wimbler::platform
