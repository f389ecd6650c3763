/*
 * Reads the settings file once at start-up and writes it back whole after changes. read_whole_file
 * caps the size through fstat before reading and again after each chunk. load_settings turns a
 * missing file into the defaults, and turns any read failure, invalid UTF-8 or rejected JSON into
 * the defaults too, after keep_aside has moved the file away and the outcome is logged.
 * save_settings serialises the record under settings_mutex and passes the text to
 * write_atomically, which writes the temporary file, flushes it, renames it over the settings file
 * and flushes the folder. settings_snapshot takes its copy under the same mutex.
 */
#include "state/settings_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/fd_io.hpp"
#include "base/utf8.hpp"
#include "state/settings_json.hpp"

namespace wimbler {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int err) { return std::strerror(err); }

// missing is kept apart from failed so that an absent file gives the defaults without being moved
// aside or logged.
enum class ReadOutcome { ok, missing, failed };

ReadOutcome read_whole_file(const fs::path& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Only ENOENT counts as missing; any other open error is a failure, so that file is moved aside.
  if (fd < 0) return errno == ENOENT ? ReadOutcome::missing : ReadOutcome::failed;
  struct stat st {};
  // S_ISREG refuses folders, pipes and devices; the size limit is checked here and again after
  // each chunk, since the file may grow after fstat.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > kSettingsMaxBytes) {
    ::close(fd);
    return ReadOutcome::failed;
  }
  out.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // An interrupted read is retried, not treated as a failure.
      if (errno == EINTR) continue;
      ::close(fd);
      return ReadOutcome::failed;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > kSettingsMaxBytes) {
      ::close(fd);
      return ReadOutcome::failed;
    }
  }
  ::close(fd);
  return ReadOutcome::ok;
}

// Moves an unreadable settings file aside under a name that is not taken yet.
std::string keep_aside(const fs::path& path, std::int64_t now, std::string& error) {
  // For settings.json at 1234 seconds the first name tried is settings.json.corrupt-1234, then
  // settings.json.corrupt-1234.1 up to .99.
  const std::string base = path.filename().string() + ".corrupt-" + std::to_string(now);
  for (int n = 0; n < 100; ++n) {
    const std::string name = n == 0 ? base : base + "." + std::to_string(n);
    const fs::path target = path.parent_path() / name;
    std::error_code ec;
    // symlink_status also sees a dangling link, so such a name counts as taken.
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    // The first free name is used; a failed rename ends the search with an empty name and the
    // error text.
    if (::rename(path.c_str(), target.c_str()) == 0) return name;
    error = errno_text(errno);
    return {};
  }
  error = "too many kept copies";
  return {};
}

// Writes text to path through its temporary file; returns an error text or nothing.
std::string write_atomically(const fs::path& path, const std::string& text) {
  const fs::path tmp = settings_temp_path(path);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot write " + tmp.filename().string() + ": " + errno_text(errno);
  (void)::fchmod(fd, 0600);
  if (!write_all(fd, text) || ::fsync(fd) != 0) {
    // errno is saved because close may overwrite it.
    const int err = errno;
    ::close(fd);
    return "cannot write " + tmp.filename().string() + ": " + errno_text(err);
  }
  if (::close(fd) != 0) return "cannot write " + tmp.filename().string() + ": " + errno_text(errno);
  // Nothing reaches the settings file until this rename; on any earlier failure the old file
  // stays.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    return "cannot replace " + path.filename().string() + ": " + errno_text(errno);
  }
  // Make the rename itself durable.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // A folder that cannot be opened is skipped; the save still counts as done.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

fs::path settings_temp_path(const fs::path& settings_path) {
  fs::path tmp = settings_path;
  // settings.json becomes settings.json.tmp, and a name with no extension, such as settings,
  // becomes settings.json.tmp too.
  tmp.replace_extension("json.tmp");
  return tmp;
}

Settings load_settings(const fs::path& path, const Clock& clock, LogFile& log) {
  std::string text;
  const ReadOutcome outcome = read_whole_file(path, text);
  if (outcome == ReadOutcome::missing) return Settings::defaults(clock);
  if (outcome == ReadOutcome::ok && utf8_valid(text)) {
    auto settings = settings_from_json_text(text, clock);
    if (settings) return std::move(*settings);
  }
  std::string error;
  const std::string kept = keep_aside(path, clock.unix_seconds(), error);
  if (!kept.empty()) {
    log.append("settings: unreadable, defaults used (kept as " + kept + ")", clock);
  } else {
    log.append("settings: unreadable, defaults used (could not keep it: " + error + ")", clock);
  }
  return Settings::defaults(clock);
}

Settings settings_snapshot(const AppState& state) {
  std::lock_guard lock(state.settings_mutex);
  Settings copy = state.settings;
  copy.reminders = clone_reminders(state.settings.reminders);
  return copy;
}

void save_settings(AppState& state, LogFile& log) {
  // The lock is held through serialisation and the write, so two saves never write the temporary
  // file at once.
  std::lock_guard lock(state.settings_mutex);
  std::string text;
  try {
    text = settings_to_json_text(state.settings);
  } catch (const std::exception& e) {
    log.append(std::string("settings: save failed: ") + e.what());
    return;
  }
  const std::string error = write_atomically(state.settings_path, text);
  if (!error.empty()) log.append("settings: save failed: " + error);
}

bool create_private_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return false;
  // create_directories also succeeds on an existing folder, which gets 0700 here; parents it
  // created keep their default mode.
  return ::chmod(folder.c_str(), 0700) == 0;
}

}  // namespace wimbler
