#pragma once
// The host of an address, read the way browsers read addresses (the WHATWG URL rules): scheme,
// authority, user information and port are split off; the host of http, https, ws, wss, ftp and
// file addresses is percent-decoded and turned into its ASCII form through IDNA (UTS #46,
// non-transitional), so "BÜCHER.de" and "xn--bcher-kva.de" are the same host; IPv4 numbers in
// any of their spellings come out dotted-decimal. Hosts of other schemes are kept as written.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace wimbler {

// The address's host: an error when the text is no valid absolute address, no value when the
// address has no host (such as "mailto:a@b.c" or "file:///tmp/x").
Result<std::optional<std::string>> parse_url_host(std::string_view url);

// The ASCII form of a domain name (IDNA), lowercase; an error when it is no valid domain.
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace wimbler
