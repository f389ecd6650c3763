#pragma once
// The updater facility: asks the maker's manifest whether a newer version is
// published, and downloads, checks and installs it. Both operations block on the network: call them
// from the runtime's blocking pool only. Restarting the program afterwards is the caller's (an exit
// request with the restart code, platform/run_events.hpp).
//
// Every failure is an error text for the log line ("update: check failed {}", "update: install
// failed {}"). The manifest and signature formats are in platform/update_manifest.hpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace wimbler::platform {

// The path of the manifest on the maker's site.
inline constexpr const char* kUpdateManifestPath = "/dl/wimbler/linux-latest.json";

// A newer version that the manifest offers. Of it the update task reads only `version`; the rest is
// what install() needs, exactly as the manifest named it.
struct UpdateOffer {
  std::string version;    // e.g. "1.5.0", newer than the running version
  std::string url;        // the package, an https address
  std::uint64_t size = 0;  // the package's length in bytes
  std::string signature;  // the package's minisign signature file, as text
};

class Updater {
 public:
  virtual ~Updater() = default;

  // Fetches the manifest. No value when the published version is not newer than the running one
  // (equal or older: up to date); an error text for a failed exchange, an HTTP status other than 200,
  // a manifest that is not exactly of the defined form, or one whose signature names another key than
  // the built-in one (such a release is never offered).
  virtual Result<std::optional<UpdateOffer>> check() = 0;

  // Downloads the offered package, checks its length, its signature against the built-in public key
  // and the version its signature names (that of the offer, and newer than the running version: an
  // equal or older one is refused with its own text), and replaces the installed program with it in
  // one atomic step. On any failure the installed program is left as it was (same file, same bytes).
  virtual Status install(const UpdateOffer& offer) = 0;
};

// Builds an updater from the compiled-in configuration; an error text when it cannot ("update:
// updater init failed {}"): a malformed public key or endpoint, an unknown installed path.
using UpdaterFactory = std::function<Result<std::unique_ptr<Updater>>()>;

}  // namespace wimbler::platform
