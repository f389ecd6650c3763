/*
 * Checks an address string that an accessibility peer hands out and accepts it only as a single
 * unix socket address. It splits off "unix:" and walks the comma-separated key=value pairs. Each
 * value must be in the address's escaped form before unix_socket_of() undoes its %XX escapes into
 * the socket name. is_unix_socket_address() only asks whether that parse succeeded.
 * printable_address() works apart from the parse, turning any address into bounded ASCII text for
 * a log line.
 */
#include "platform/linux/peer_address.hpp"

#include <cstdio>
#include <set>
#include <string>

namespace wimbler::linux_platform {
namespace {

// A value in the address's escaping: unreserved bytes as they are, anything else as %XX.
bool is_escaped_value(std::string_view v) {
  // An empty value is refused, so "path=" names no socket.
  if (v.empty()) return false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(v[i]);
    if (c == '%') {
      // A '%' needs two more bytes after it: in "a%4", at i 1, i + 2 is 3, which is not below the
      // size 3, so it is refused.
      if (i + 2 >= v.size()) return false;
      auto hex = [](char h) {
        return (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
      };
      if (!hex(v[i + 1]) || !hex(v[i + 2])) return false;
      i += 2;
      continue;
    }
    // Control bytes, space, non-ASCII bytes and the separators ',', ';' and '=' must arrive
    // escaped; a bare ';' would otherwise start another address in the list.
    if (c <= 0x20 || c >= 0x7f || c == ',' || c == ';' || c == '=') return false;
  }
  return true;
}

// A value with its %XX escapes undone (is_escaped_value() has checked them).
std::string unescaped(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '%') {
      // The two hex digits are read in base 16: "%41" adds the byte 0x41, 'A'.
      out += static_cast<char>(std::stoi(std::string(v.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += v[i];
    }
  }
  return out;
}

}  // namespace

std::optional<UnixSocketAddress> unix_socket_of(std::string_view address) {
  constexpr std::string_view kUnix = "unix:";
  // Anything over 4096 bytes, or without the "unix:" prefix, is refused before parsing.
  if (address.size() > 4096 || !address.starts_with(kUnix)) return std::nullopt;
  std::string_view rest = address.substr(kUnix.size());
  std::set<std::string_view> keys;
  UnixSocketAddress out;
  while (true) {
    // The last pair has no comma after it: npos then takes the rest whole, and the loop ends after
    // that pair.
    const std::size_t comma = rest.find(',');
    const std::string_view pair = rest.substr(0, comma);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view key = pair.substr(0, eq);
    const std::string_view value = pair.substr(eq + 1);
    // Only these three keys are taken; any other key, or a pair without '=', refuses the whole
    // address.
    if (key != "path" && key != "abstract" && key != "guid") return std::nullopt;
    // A key seen twice, or a value empty or badly escaped, refuses it too; the set holds views
    // into `address`, which outlives it.
    if (!keys.insert(key).second || !is_escaped_value(value)) return std::nullopt;
    // guid is checked but kept nowhere; path or abstract sets the socket.
    if (key != "guid") {
      out.abstract = key == "abstract";
      out.name = unescaped(value);
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  // Exactly one of path and abstract must be present: "unix:guid=ab" alone, or both of them
  // together, gives none.
  if (keys.count("path") + keys.count("abstract") != 1) return std::nullopt;
  return out;
}

bool is_unix_socket_address(std::string_view address) { return unix_socket_of(address).has_value(); }

std::string printable_address(std::string_view address) {
  constexpr std::size_t kShown = 160;
  std::string out;
  for (std::size_t i = 0; i < address.size() && i < kShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(address[i]);
    // Backslash is escaped too, so a "\x41" in the output can only come from an escape, not from
    // the address.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  // Past 160 bytes the rest is dropped and an ellipsis marks the cut.
  if (address.size() > kShown) out += "…";
  return out;
}

}  // namespace wimbler::linux_platform
