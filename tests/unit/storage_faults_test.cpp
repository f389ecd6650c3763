// The data folder under faults: a disk that fills up, a folder mounted read-only, and a log flooded
// from several threads. The mounts need the right to mount (the CI runs as root); without it those
// cases are skipped.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/fake/fixed_clock.hpp"
#include "state/settings_json.hpp"
#include "state/settings_store.hpp"
#include "support/temp_dir.hpp"

namespace wimbler {
namespace {

namespace fs = std::filesystem;
constexpr std::int64_t kNow = 1'765'000'000;

// A small tmpfs over a folder of its own, unmounted at the end.
class TinyDisk {
 public:
  TinyDisk(const fs::path& where, const char* options, unsigned long flags = 0) : where_(where) {
    fs::create_directories(where_);
    mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", flags, options) == 0;
    error_ = errno;
  }
  ~TinyDisk() {
    if (mounted_) (void)::umount2(where_.c_str(), MNT_DETACH);
  }
  TinyDisk(const TinyDisk&) = delete;
  TinyDisk& operator=(const TinyDisk&) = delete;

  bool mounted() const { return mounted_; }
  int error() const { return error_; }
  bool remount(unsigned long flags, const char* options) {
    return ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | flags, options) == 0;
  }

 private:
  fs::path where_;
  bool mounted_ = false;
  int error_ = 0;
};

// Writes until the file system refuses; true when it did (ENOSPC).
bool fill_up(const fs::path& file) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return false;
  const std::string block(4096, 'f');
  bool full = false;
  for (int i = 0; i < 100'000 && !full; ++i) {
    if (std::fwrite(block.data(), 1, block.size(), out) != block.size() || std::fflush(out) != 0) full = errno == ENOSPC;
  }
  std::fclose(out);
  return full;
}

class StorageFaults : public ::testing::Test {
 protected:
  std::unique_ptr<AppState> state_at(const fs::path& folder) {
    return std::make_unique<AppState>(folder / "settings.json", Settings::defaults(clock_), "1.4.0",
                                      RuntimeState::initial(kNow));
  }
  void change_and_save(AppState& state, double size) {
    {
      std::lock_guard lock(state.settings_mutex);
      state.settings.size_factor = size;
    }
    save_settings(state, log_);
  }
  double stored_size(const fs::path& folder) {
    auto s = settings_from_json_text(test::read_file(folder / "settings.json"), clock_);
    EXPECT_TRUE(static_cast<bool>(s));
    return s ? s->size_factor : -1;
  }

  test::TempDir dir_;
  fake::FixedClock clock_{kNow * 1000};
  LogFile log_;
};

TEST_F(StorageFaults, AFullDiskFailsTheSaveWithItsLogLineAndKeepsTheOldFile) {
  const fs::path folder = dir_ / "data";
  TinyDisk disk(folder, "size=256k,mode=0700");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(disk.error());
  // Outside the full folder: there the log line itself would find no room.
  log_.set_path(dir_ / "wimbler.log");
  auto state = state_at(folder);
  change_and_save(*state, 1.5);
  ASSERT_DOUBLE_EQ(stored_size(folder), 1.5);

  ASSERT_TRUE(fill_up(folder / "filler"));
  change_and_save(*state, 0.75);
  EXPECT_DOUBLE_EQ(stored_size(folder), 1.5);
  EXPECT_NE(test::read_file(dir_ / "wimbler.log").find("settings: save failed: cannot write settings.json.tmp: No space"),
            std::string::npos);
  {
    std::lock_guard lock(state->settings_mutex);
    EXPECT_DOUBLE_EQ(state->settings.size_factor, 0.75);  // kept in memory for the next save
  }

  // Room again: the next save writes what was kept in memory.
  fs::remove(folder / "filler");
  save_settings(*state, log_);
  EXPECT_DOUBLE_EQ(stored_size(folder), 0.75);
  EXPECT_FALSE(fs::exists(folder / "settings.json.tmp"));
}

TEST_F(StorageFaults, AReadOnlyFolderFailsTheSaveAndKeepsTheOldFile) {
  const fs::path folder = dir_ / "data";
  TinyDisk disk(folder, "size=256k,mode=0700");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(disk.error());
  log_.set_path(dir_ / "wimbler.log");  // a read-only folder takes no log lines either
  auto state = state_at(folder);
  change_and_save(*state, 1.5);
  const std::string before = test::read_file(folder / "settings.json");
  ASSERT_TRUE(disk.remount(MS_RDONLY, "size=256k,mode=0700"));

  change_and_save(*state, 0.75);
  EXPECT_EQ(test::read_file(folder / "settings.json"), before);
  EXPECT_NE(test::read_file(dir_ / "wimbler.log").find("settings: save failed: cannot write settings.json.tmp: Read-only"),
            std::string::npos);
  EXPECT_DOUBLE_EQ(load_settings(folder / "settings.json", clock_, log_).size_factor, 1.5);

  ASSERT_TRUE(disk.remount(0, "size=256k,mode=0700"));
  save_settings(*state, log_);
  EXPECT_DOUBLE_EQ(stored_size(folder), 0.75);
}

// Several threads flood the log with long lines while it passes 5,000,000 bytes again and again:
// the file never grows past the limit by more than one line, and every line in it is whole.
TEST_F(StorageFaults, AFloodedLogStaysWithinItsLimitWithWholeLines) {
  const fs::path path = dir_ / "wimbler.log";
  log_.set_path(path);
  constexpr int kThreads = 4;
  constexpr int kLinesEach = 1'500;
  const std::string prefix = "2025-12-06 05:46:40.000 | ";
  std::vector<std::string> bodies;
  for (int t = 0; t < kThreads; ++t) bodies.push_back(std::string(2'500, static_cast<char>('a' + t)));
  const std::uintmax_t line_bytes = prefix.size() + bodies[0].size() + 1;

  std::atomic<bool> done{false};
  std::atomic<std::uintmax_t> largest{0};
  std::thread watcher([&] {
    while (!done) {
      std::error_code ec;
      const auto size = fs::file_size(path, ec);
      if (!ec && size > largest) largest = size;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLinesEach; ++i) log_.append(bodies[t], clock_);
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  watcher.join();

  // 15,000,000 bytes went in; the file was emptied at least twice.
  EXPECT_LE(largest.load(), kLogMaxBytes + line_bytes);
  const std::string text = test::read_file(path);
  EXPECT_LE(text.size(), kLogMaxBytes + line_bytes);
  EXPECT_LT(text.size(), line_bytes * kThreads * kLinesEach);
  std::istringstream in(text);
  std::string line;
  std::size_t lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    ASSERT_EQ(line.size(), line_bytes - 1);
    ASSERT_EQ(line.substr(prefix.size() - 3, 3), " | ");
    const std::string body = line.substr(prefix.size());
    ASSERT_EQ(body, std::string(body.size(), body[0]));
  }
  EXPECT_EQ(lines * line_bytes, text.size());
}

}  // namespace
}  // namespace wimbler
