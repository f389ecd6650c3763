/*
 * Appends timestamped lines to the process log, reopening the file for each line under the log
 * mutex and emptying it once it grows past kLogMaxBytes.
 */
#include "state/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fd_io.hpp"
#include "base/local_time.hpp"

namespace wimbler {

LogFile LOG_FILE;

void LogFile::set_path(std::filesystem::path path) {
  std::lock_guard guard(mutex_);
  // Only the first call sets the path, so later calls cannot redirect the log.
  if (!path_) path_ = std::move(path);
}

std::optional<std::filesystem::path> LogFile::path() const {
  std::lock_guard guard(mutex_);
  return path_;
}

void LogFile::append(std::string_view message, const Clock& clock) {
  // The line is built before the lock is taken, so the clock reading and formatting never block
  // other writers.
  std::string line = log_timestamp(clock.unix_ms());
  line.reserve(line.size() + message.size() + 4);
  line += " | ";
  line += message;
  line += '\n';

  std::lock_guard guard(mutex_);
  if (!path_) return;
  const int fd = ::open(path_->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st {};
  // The size is checked before this line is written, so the file can pass the limit by one line;
  // if fstat fails, the file is not truncated.
  if (::fstat(fd, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > kLogMaxBytes) {
    (void)::ftruncate(fd, 0);
  }
  (void)write_all(fd, line);
  ::close(fd);
}

void append_log_line(std::string_view message) { LOG_FILE.append(message); }

}  // namespace wimbler
