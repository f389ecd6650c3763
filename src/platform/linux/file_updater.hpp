#pragma once
// The Linux updater: the package is the program's executable itself, signed
// with minisign; installing it replaces the installed file in one rename.
//
// check(): GET the manifest (platform/update_manifest.hpp) through the Http seam, status 200, at most
// kMaxManifestBytes; its signature must parse and name the built-in key's id (a release signed by
// another key is refused here, never offered); the offer when its version is newer than the running one.
//
// install(offer), in this order, each step ending the install with an error text on failure:
//   1. the offer's version must be newer than the running one (an equal one and an older one, a
//      rollback, are refused each with its own text), its address https, its size within the cap;
//      its signature must parse;
//   2. the installed path must be a regular file; a temporary file ".<name>.update-XXXXXX" is created
//      beside it, in the same folder (a folder we may not write in, as after a package manager's
//      install, fails here, before any download, and changes nothing);
//   3. GET the package (status 200, at most offer.size bytes, under the download time limit); it must
//      be exactly offer.size bytes long (a truncated download is refused);
//   4. write it to the temporary file, give it the installed file's permission bits (rwx for user,
//      group and others; set-id bits are not copied), fsync;
//   5. check the minisign signature over the bytes on disk against the built-in key (key id, file
//      signature, trusted-comment signature); the trusted comment's version must equal the offer's;
//   6. rename the temporary file over the installed path (atomic: a running copy keeps its old
//      image, a new start gets the new file), then fsync the folder.
// The temporary file is removed on every failure; the installed file is never opened for writing.
// Restarting the installed path is left to the caller. The updater keeps no state between calls;
// keeping two installs from running at once is the update task's, though they could not
// mix their files: each has its own temporary file and the last rename wins.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/http.hpp"
#include "platform/linux/minisign.hpp"
#include "platform/update_manifest.hpp"
#include "platform/updater.hpp"

namespace wimbler::linux_platform {

struct FileUpdaterConfig {
  std::string manifest_url;     // https address of the manifest, e.g. "https://host" + kUpdateManifestPath
  std::string public_key;       // the trusted minisign public key: its base64 line, or the key file's text
  std::string running_version;  // the running program's version, e.g. "1.4.0"
  std::string installed_path;   // absolute path of the installed executable (InstalledProgram::path)
  std::string user_agent;
  std::chrono::milliseconds manifest_timeout{15'000};
  std::chrono::milliseconds download_timeout{600'000};
  std::uint64_t max_package_bytes = platform::kMaxPackageBytes;
};

class FileUpdater final : public platform::Updater {
 public:
  // Checks the configuration (key, addresses, version, path); an error text when it does not hold.
  // http must outlive the updater.
  static Result<std::unique_ptr<FileUpdater>> create(platform::Http& http, FileUpdaterConfig config);

  Result<std::optional<platform::UpdateOffer>> check() override;
  Status install(const platform::UpdateOffer& offer) override;

  const MinisignPublicKey& trusted_key() const { return key_; }

 private:
  FileUpdater(platform::Http& http, FileUpdaterConfig config, MinisignPublicKey key, platform::Version running);

  platform::Http& http_;
  FileUpdaterConfig config_;
  MinisignPublicKey key_;
  platform::Version running_;
};

// The compiled-in update settings of this executable: by default the CMake cache strings
// WIMBLER_UPDATE_PUBLIC_KEY (the minisign public key's base64 line) and WIMBLER_UPDATE_MANIFEST_URL,
// given to each executable by wimbler_update_settings. An empty key makes create() fail ("no update
// public key is built in") rather than trust anything.
std::string built_in_update_public_key();
std::string built_in_update_manifest_url();

}  // namespace wimbler::linux_platform
