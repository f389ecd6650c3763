#pragma once
// The addresses an accessibility peer may hand out for a direct connection. The text comes from the
// peer itself, so only a local socket is taken: D-Bus addresses can also name a command to run
// ("unixexec:"), a TCP host ("tcp:", "nonce-tcp:") or several places in turn (";"), and a client
// library connecting to such an address would run the command or leave the machine.

#include <optional>
#include <string>
#include <string_view>

namespace wimbler::linux_platform {

// The socket an accepted address names: a path in the file system, or a name in the abstract
// namespace (without its leading NUL), its escapes undone.
struct UnixSocketAddress {
  bool abstract = false;
  std::string name;
};

// The socket of one unix socket address, "unix:path=…" or "unix:abstract=…", with at most a "guid=…"
// beside it, every key once, nothing else; none for any other address.
std::optional<UnixSocketAddress> unix_socket_of(std::string_view address);

// Whether `address` is one unix socket address (unix_socket_of() has a socket for it).
bool is_unix_socket_address(std::string_view address);

// The address as the log may show it: at most 160 bytes, anything but printable ASCII as \xNN.
std::string printable_address(std::string_view address);

}  // namespace wimbler::linux_platform
