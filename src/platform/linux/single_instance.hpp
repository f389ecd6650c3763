#pragma once
// One running program per user: an exclusive flock on <folder>/<identifier>.lock, and a Unix socket
// <folder>/<identifier>.sock on which the running program hears of later launches. The folder is
// $XDG_RUNTIME_DIR, else a 0700 folder /tmp/<identifier>-<uid>. The lock dies with its process, so a
// program killed outright never blocks the next start; a stale socket file is replaced.

#include <filesystem>
#include <functional>
#include <string>

#include "base/result.hpp"
#include "platform/desktop_services.hpp"

namespace wimbler::linux_platform {

class SingleInstance {
 public:
  enum class Role { Primary, Secondary };

  explicit SingleInstance(std::string identifier);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock. Primary: this process is the program (and listens once listen() is called).
  Result<Role> acquire();
  // Secondary: hands the launch to the running program and waits for its receipt.
  Status hand_over(const platform::SecondLaunch& launch);
  // Primary: accepts launches on the GLib main loop; each one reaches on_launch there. Only peers
  // of our own user are heard.
  Status listen(std::function<void(platform::SecondLaunch)> on_launch);
  // Closes the socket (removing its file) and drops the lock.
  void release();

  static Result<std::filesystem::path> runtime_folder(const std::string& identifier);

  struct Connection;

 private:
  static int on_accept(int fd, unsigned condition, void* data);

  std::string identifier_;
  std::filesystem::path folder_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  unsigned listen_source_ = 0;
  std::function<void(platform::SecondLaunch)> on_launch_;
};

// Wire form of a launch: "wimbler-launch\0" cwd "\0" then each argument followed by "\0".
std::string encode_launch(const platform::SecondLaunch& launch);
Result<platform::SecondLaunch> decode_launch(const std::string& bytes);

}  // namespace wimbler::linux_platform
