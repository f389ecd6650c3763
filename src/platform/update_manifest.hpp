#pragma once
// The update formats, as pure code: program versions as dotted numbers, the update manifest, and the
// version carried by a package signature's trusted comment.
//
// Manifest ("/dl/wimbler/linux-latest.json"): one JSON object of exactly these four keys, each present
// once with its type, nothing else (read strictly: duplicate keys, a byte-order mark, trailing text, an
// unknown key or a wrong type are refused):
//
//   {
//     "version":   "1.5.0",                                       dotted numbers (see parse_version)
//     "url":       "https://updates.example.org/wimbler-1.5.0",   the package, an https address
//     "size":      49993888,                                      the package's length in bytes, 1..cap
//     "signature": "untrusted comment: ...\nRUS...\ntrusted comment: version:1.5.0\n...\n"
//   }
//
// "signature" is the text of the package's minisign signature file (`minisign -S` writes it as
// <package>.minisig), so the manifest alone describes the release and the package is fetched once.
//
// Trusted comment of the signature: "version:" followed by the package's version, then either nothing
// or one space or tab and any further text (signed with the rest, ignored here). Made with
//   minisign -S -s wimbler.key -m wimbler -t "version:1.5.0 file:wimbler"
// The version in it must equal the manifest's "version" text exactly.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace wimbler::platform {

// A version: one to four whole numbers separated by dots ("1.4.0", "2", "1.10.3.7"). Each number is
// 1 to 9 ASCII digits without a leading zero (a lone "0" is fine). Nothing else: no sign, space,
// suffix ("1.5.0-beta") or empty part.
struct Version {
  std::vector<std::uint32_t> parts;
};

Result<Version> parse_version(std::string_view text);

// Number by number from the left; a missing number counts as 0, so "1.5" and "1.5.0" are equal and
// "1.10" is newer than "1.9".
std::strong_ordering compare_versions(const Version& a, const Version& b);

inline constexpr std::size_t kMaxManifestBytes = 64u << 10;   // a longer answer is refused
inline constexpr std::uint64_t kMaxPackageBytes = 256u << 20;  // "size" above this is refused
inline constexpr std::size_t kMaxUpdateUrlBytes = 2048;
inline constexpr std::size_t kMaxSignatureBytes = 4096;

struct UpdateManifest {
  std::string version;
  std::string url;
  std::uint64_t size = 0;
  std::string signature;  // the minisign signature file's text, not yet checked
};

// Reads the manifest strictly (see the header comment); the error text says what is wrong.
Result<UpdateManifest> parse_update_manifest(std::string_view text,
                                             std::uint64_t max_package_bytes = kMaxPackageBytes);

// Success for an absolute "https://" address (scheme in lower case) with a host name, an IPv4 or a
// bracketed IPv6 address, an optional port, and a path and query of printable ASCII; no user
// information, fragment, space, control or non-ASCII character; at most kMaxUpdateUrlBytes long.
Status check_update_url(std::string_view url);

// The version in a trusted comment of the layout above; an error when the comment has another form
// or the version is not dotted numbers.
Result<std::string> version_from_trusted_comment(std::string_view comment);

}  // namespace wimbler::platform
