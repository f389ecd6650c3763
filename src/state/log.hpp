#pragma once
// wimbler.log: one line per entry, "{local time} | {message}\n". The file is opened and closed for
// every line, so it may be moved, deleted or truncated from outside at any time; a file longer than
// 5,000,000 bytes is emptied before the next line. Writing never fails visibly.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"

namespace wimbler {

inline constexpr std::uintmax_t kLogMaxBytes = 5'000'000;

class LogFile {
 public:
  // Sets the path once; later calls change nothing. Until then lines are discarded.
  void set_path(std::filesystem::path path);
  std::optional<std::filesystem::path> path() const;

  void append(std::string_view message, const Clock& clock = system_clock());

  // The lock that serialises the writers; always the innermost lock of the program.
  std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> path_;
};

// The process's log file.
extern LogFile LOG_FILE;

inline std::unique_lock<std::mutex> lock_log_file() { return LOG_FILE.lock(); }

// Appends one line to the process's log file.
void append_log_line(std::string_view message);

}  // namespace wimbler
