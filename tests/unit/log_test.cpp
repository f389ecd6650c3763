/*
 * Checks LogFile: the "date time.millis | message" line format, a path that is set only once,
 * emptying the file past kLogMaxBytes, re-creation with owner-only mode, quiet loss when the
 * folder is missing, whole lines under two writers, and the process-wide LOG_FILE through
 * append_log_line. The fixture pins the time zone so that the fixed clock's local stamp is
 * predictable.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/fake/fixed_clock.hpp"
#include "state/log.hpp"
#include "support/temp_dir.hpp"

namespace wimbler {
namespace {

namespace fs = std::filesystem;

class Log : public ::testing::Test {
 protected:
  // TZ is set to UTC and tzset is called so the stamp reads 09:08:07.040; TearDown clears TZ and
  // calls tzset again so that later tests get the host zone back.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
  test::TempDir dir_;
  // Relies on dir_ being declared first, because members are initialized in declaration order.
  fs::path path_ = dir_ / "wimbler.log";
  // 2026-12-16 09:08:07.040 UTC
  fake::FixedClock clock_{1'797'412'087'040};
  LogFile log_;
};

// The message is written as given: its line feed is not escaped, so the second entry spans two
// lines of the file.
TEST_F(Log, LineIsLocalTimeBarMessageLineFeed) {
  log_.set_path(path_);
  log_.append("guard: hello", clock_);
  log_.append("two\nlines", clock_);
  EXPECT_EQ(test::read_file(path_), "2026-12-16 09:08:07.040 | guard: hello\n2026-12-16 09:08:07.040 | two\nlines\n");
}

TEST_F(Log, LinesBeforeThePathIsSetAreDiscarded) {
  log_.append("early", clock_);
  log_.set_path(path_);
  log_.set_path(dir_ / "other.log");  // the path is set once
  log_.append("late", clock_);
  const std::string text = test::read_file(path_);
  EXPECT_EQ(text.find("early"), std::string::npos);
  EXPECT_NE(text.find("late"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "other.log"));
}

TEST_F(Log, FileLongerThanFiveMillionBytesIsEmptiedBeforeTheNextLine) {
  log_.set_path(path_);
  test::write_file(path_, std::string(kLogMaxBytes, 'x'));
  log_.append("a", clock_);  // exactly 5,000,000: not emptied
  const auto after_first = fs::file_size(path_);
  EXPECT_GT(after_first, kLogMaxBytes);
  log_.append("b", clock_);  // now longer: emptied first
  EXPECT_EQ(test::read_file(path_), "2026-12-16 09:08:07.040 | b\n");
}

TEST_F(Log, ADeletedFileIsCreatedAgainWithPrivateMode) {
  log_.set_path(path_);
  log_.append("one", clock_);
  fs::remove(path_);
  log_.append("two", clock_);
  EXPECT_EQ(test::read_file(path_), "2026-12-16 09:08:07.040 | two\n");
  // Only the permission bits are compared: owner read and write, and nothing for group or others.
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Log, AMissingFolderLosesTheLineQuietly) {
  log_.set_path(dir_ / "gone" / "wimbler.log");
  log_.append("lost", clock_);
  // The folder is not created, and append does not throw.
  EXPECT_FALSE(fs::exists(dir_ / "gone"));
}

// Each of the two threads appends 300 lines of 3,000 bytes. Every line read back must be one whole
// entry, and there must be 600 of them, so no entry is split, mixed or lost.
TEST_F(Log, TwoThreadsWriteWholeLines) {
  log_.set_path(path_);
  const std::string a(3000, 'a'), b(3000, 'b');
  std::thread ta([&] { for (int i = 0; i < 300; ++i) log_.append(a, clock_); });
  std::thread tb([&] { for (int i = 0; i < 300; ++i) log_.append(b, clock_); });
  ta.join();
  tb.join();
  std::istringstream in(test::read_file(path_));
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    EXPECT_TRUE(line == "2026-12-16 09:08:07.040 | " + a || line == "2026-12-16 09:08:07.040 | " + b);
  }
  EXPECT_EQ(lines, 600);
}

TEST_F(Log, ProcessLogWritesWithTheSystemClock) {
  // append_log_line writes to the process-wide LOG_FILE with the real clock, so only the line's
  // shape is matched.
  LOG_FILE.set_path(path_);
  append_log_line("launch v=1.4.0");
  EXPECT_TRUE(std::regex_match(test::read_file(path_),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \| launch v=1\.4\.0\n)")));
}

}  // namespace
}  // namespace wimbler
