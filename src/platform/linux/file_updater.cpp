/*
 * Checks a signed update manifest over the Http interface and installs the offered executable: it
 * writes the download to a temporary file beside the installed one, checks its minisign signature
 * on disk, then renames it over the original. create validates the key, manifest address, running
 * version and path once; check and install then work only from that stored configuration, key and
 * parsed running version. install returns at its first failing step, and TempFile's destructor
 * removes the temporary file on each such return.
 */
#include "platform/linux/file_updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "base/fd_io.hpp"

namespace wimbler::linux_platform {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

// "/usr/bin/app" gives "/usr/bin" and "/app" gives "/", for the absolute paths that realpath
// yields here.
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// "/usr/bin/app" gives "app".
std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The temporary file beside the installed program; removed unless it was renamed into place.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  Status create_beside(const std::string& installed) {
    // For "/usr/bin/app" the pattern is "/usr/bin/.app.update-XXXXXX"; being in the same folder
    // keeps the final rename on one file system.
    std::string pattern = folder_of(installed) + "/." + name_of(installed) + ".update-XXXXXX";
    // mkostemp rewrites the six X characters in place, so it needs a writable, terminated copy of
    // the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // O_CLOEXEC keeps the descriptor out of any program started later by exec.
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      return fail("cannot write in the program's folder " + folder_of(installed) + " (" + errno_text(error) +
                  "); an installation made by a package manager is updated by that package manager");
    }
    fd_ = fd;
    path_.assign(buffer.data());
    return {};
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  Status close() {
    // fd_ becomes -1 first, so the destructor does not close the descriptor again, whatever close
    // returns.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return fail("cannot write the update: " + errno_text(errno));
    return {};
  }
  // After a successful rename the file is the installed program: nothing to remove any more.
  void release() { path_.clear(); }

 private:
  int fd_ = -1;
  std::string path_;
};

// The offer must be newer than the running version: equal and older ones each have their own text.
Status check_newer(const std::string& offered, const platform::Version& running, const std::string& running_text) {
  auto version = platform::parse_version(offered);
  if (!version) return Error{version.error()};
  const auto order = platform::compare_versions(*version, running);
  if (order == std::strong_ordering::equal) {
    return fail("version " + offered + " is the running version " + running_text + "; it is not installed again");
  }
  if (order == std::strong_ordering::less) {
    return fail("rollback refused: version " + offered + " is older than the running version " + running_text);
  }
  return {};
}

}  // namespace

FileUpdater::FileUpdater(platform::Http& http, FileUpdaterConfig config, MinisignPublicKey key,
                         platform::Version running)
    : http_(http), config_(std::move(config)), key_(key), running_(std::move(running)) {}

Result<std::unique_ptr<FileUpdater>> FileUpdater::create(platform::Http& http, FileUpdaterConfig config) {
  if (config.public_key.empty()) return fail("no update public key is built in");
  auto key = parse_minisign_public_key(config.public_key);
  if (!key) return fail("the update public key: " + key.error());
  if (auto url = platform::check_update_url(config.manifest_url); !url) {
    return fail("the manifest address: " + url.error());
  }
  auto running = platform::parse_version(config.running_version);
  if (!running) return fail("the running version: " + running.error());
  // Only an absolute path is accepted; install resolves links in it later with realpath.
  if (config.installed_path.empty() || config.installed_path.front() != '/') {
    return fail("the installed program's path is unknown");
  }
  // 0 stands for the built-in cap, and a larger value is lowered to it, so every package size
  // checked later is at most kMaxPackageBytes.
  if (config.max_package_bytes == 0 || config.max_package_bytes > platform::kMaxPackageBytes) {
    config.max_package_bytes = platform::kMaxPackageBytes;
  }
  return std::unique_ptr<FileUpdater>(new FileUpdater(http, std::move(config), *key, std::move(*running)));
}

Result<std::optional<platform::UpdateOffer>> FileUpdater::check() {
  platform::HttpRequest request;
  request.url = config_.manifest_url;
  request.user_agent = config_.user_agent;
  request.timeout = config_.manifest_timeout;
  request.max_body_bytes = platform::kMaxManifestBytes;
  request.headers.emplace_back("Accept", "application/json");
  auto response = http_.send(request);
  if (!response) return fail("cannot fetch the manifest: " + response.error());
  // Any other status, 3xx included, is an error.
  if (response->status != 200) return fail("the manifest answer was HTTP " + std::to_string(response->status));
  auto manifest = platform::parse_update_manifest(response->body, config_.max_package_bytes);
  if (!manifest) return Error{manifest.error()};
  auto signature = parse_minisign_signature(manifest->signature);
  if (!signature) return fail("the manifest's \"signature\": " + signature.error());
  // A release signed by another key could never be installed: it is not offered at all.
  if (signature->key_id != key_.key_id) {
    return fail("the manifest's \"signature\" is made by key " + minisign_key_id_text(signature->key_id) +
                ", not by the update key " + minisign_key_id_text(key_.key_id));
  }
  auto published = platform::parse_version(manifest->version);
  if (!published) return Error{published.error()};
  // An equal or older published version gives an empty offer rather than an error: there is
  // nothing to install.
  if (platform::compare_versions(*published, running_) != std::strong_ordering::greater) {
    return std::optional<platform::UpdateOffer>{};
  }
  return std::optional<platform::UpdateOffer>(platform::UpdateOffer{
      std::move(manifest->version), std::move(manifest->url), manifest->size, std::move(manifest->signature)});
}

Status FileUpdater::install(const platform::UpdateOffer& offer) {
  // 1. The offer itself.
  if (auto newer = check_newer(offer.version, running_, config_.running_version); !newer) return newer;
  if (auto url = platform::check_update_url(offer.url); !url) return fail("the package address: " + url.error());
  // Size 0 is refused, so both the download cap and the exact-length check below work with a
  // positive size.
  if (offer.size == 0 || offer.size > config_.max_package_bytes) {
    return fail("the package size " + std::to_string(offer.size) + " is not between 1 and " +
                std::to_string(config_.max_package_bytes) + " bytes");
  }
  auto signature = parse_minisign_signature(offer.signature);
  if (!signature) return fail("the package's signature: " + signature.error());

  // 2. The installed file (through a symbolic link, the file it names) and a temporary file beside it.
  char* resolved = ::realpath(config_.installed_path.c_str(), nullptr);
  if (resolved == nullptr) {
    const int error = errno;
    return fail("cannot find the installed program " + config_.installed_path + ": " + errno_text(error));
  }
  const std::string installed(resolved);
  // realpath allocated the buffer with malloc; it is freed once copied into installed.
  std::free(resolved);
  struct stat old_file {};
  if (::stat(installed.c_str(), &old_file) != 0) {
    const int error = errno;
    return fail("cannot find the installed program " + installed + ": " + errno_text(error));
  }
  // Links are already resolved, so this refuses folders, devices and other non-regular files.
  if (!S_ISREG(old_file.st_mode)) return fail("the installed program " + installed + " is not a regular file");
  TempFile temp;
  if (auto created = temp.create_beside(installed); !created) return created;

  // 3. The download.
  platform::HttpRequest request;
  request.url = offer.url;
  request.user_agent = config_.user_agent;
  request.timeout = config_.download_timeout;
  // The cap equals the offered size: a longer answer fails inside send, and a shorter one is
  // caught just below.
  request.max_body_bytes = static_cast<std::size_t>(offer.size);
  auto response = http_.send(request);
  if (!response) return fail("the package download failed: " + response.error());
  if (response->status != 200) return fail("the package answer was HTTP " + std::to_string(response->status));
  if (response->body.size() != offer.size) {
    return fail("the package is " + std::to_string(response->body.size()) + " bytes long, the manifest says " +
                std::to_string(offer.size) + " (an incomplete download)");
  }

  // 4. On disk, with the old file's permission bits.
  if (!write_all(temp.fd(), response->body)) return fail("cannot write the update: " + errno_text(errno));
  // Swapping with an empty string frees the package buffer now, before the signature check reads
  // the file back.
  std::string().swap(response->body);
  // Only the 0777 bits are copied: mode 04755 gives 0755.
  if (::fchmod(temp.fd(), old_file.st_mode & 0777) != 0) {
    return fail("cannot give the update the program's permissions: " + errno_text(errno));
  }
  // The data reaches the disk before the rename, so the file that replaces the old one is complete
  // even after a crash.
  if (::fsync(temp.fd()) != 0) return fail("cannot write the update: " + errno_text(errno));

  // 5. The signature over what lies on disk, and the version it names.
  if (auto verified = verify_minisign_fd(key_, *signature, temp.fd()); !verified) return verified;
  auto signed_version = platform::version_from_trusted_comment(signature->trusted_comment);
  if (!signed_version) return Error{signed_version.error()};
  // Ties the signed bytes to the version the manifest claims, so a validly signed package cannot
  // be installed as a different version.
  if (*signed_version != offer.version) {
    return fail("the signature names version " + *signed_version + ", the manifest " + offer.version);
  }
  // Closed before the rename, so a late write error aborts while the old file is still in place.
  if (auto closed = temp.close(); !closed) return closed;

  // 6. The atomic replacement.
  if (::rename(temp.path().c_str(), installed.c_str()) != 0) {
    return fail("cannot put the update in place of " + installed + ": " + errno_text(errno));
  }
  temp.release();
  const int folder = ::open(folder_of(installed).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);  // the rename itself has happened; a failure here only delays its durability
    ::close(folder);
  }
  return {};
}

}  // namespace wimbler::linux_platform
