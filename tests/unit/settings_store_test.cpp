/*
 * Exercises loading and saving of settings.json. A missing file gives the defaults with nothing
 * written, and an unreadable file is renamed to a settings.json.corrupt-<second> copy and logged.
 * Saving writes the canonical text through a temp file with mode 0600, and concurrent saves and
 * reads never expose a partial file. The fixture puts the log and settings in one temp folder and
 * uses a fixed clock, so both file names and first_launch are predictable.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "platform/fake/fixed_clock.hpp"
#include "state/settings_json.hpp"
#include "state/settings_store.hpp"
#include "support/temp_dir.hpp"

namespace wimbler {
namespace {

namespace fs = std::filesystem;
// Whole seconds; the FixedClock below takes the same instant in milliseconds.
constexpr std::int64_t kNow = 1'765'000'000;

class SettingsStore : public ::testing::Test {
 protected:
  // The log lives in the same temp folder, so folder_names can also show that nothing was logged.
  void SetUp() override { log_.set_path(dir_ / "wimbler.log"); }

  std::unique_ptr<AppState> state_with(Settings s) {
    // Binds the state to path_, so save_settings writes into the temp folder.
    return std::make_unique<AppState>(path_, std::move(s), "1.4.0", RuntimeState::initial(kNow));
  }
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
    // Sorted so comparisons don't depend on directory iteration order.
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir dir_;
  fs::path path_ = dir_ / "settings.json";
  fake::FixedClock clock_{kNow * 1000};
  LogFile log_;
};

TEST_F(SettingsStore, MissingFileIsTheDefaultsSilently) {
  const Settings s = load_settings(path_, clock_, log_);
  // Defaults stamp first_launch from the clock in seconds and make a new 16-character stats_sid.
  EXPECT_EQ(s.first_launch, kNow);
  EXPECT_EQ(s.stats_sid.size(), 16u);
  EXPECT_EQ(folder_names(), std::vector<std::string>{});  // nothing kept, nothing logged
}

TEST_F(SettingsStore, ReadsAValidFile) {
  test::write_file(path_, R"({"pet":"cat","pet_count":7})");
  const Settings s = load_settings(path_, clock_, log_);
  EXPECT_EQ(s.pet, "cat");
  EXPECT_EQ(s.pet_count, 7u);
  EXPECT_FALSE(fs::exists(dir_ / "wimbler.log"));
}

TEST_F(SettingsStore, UnreadableFilesAreKeptAsideAndLogged) {
  // Each entry must be refused as a whole: an empty file, a non-object, trailing text, a
  // byte-order mark, bad UTF-8, a wrong type, a duplicate key, deep nesting, a huge integer and a
  // late stray byte after 10 MB.
  const std::pair<const char*, std::string> bad[] = {
      {"empty", ""},
      {"null", "null"},
      {"stray comma", "{},"},
      {"truncated", R"({"pet":"cat","guard":{"minutes":)"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"invalid UTF-8", "{\"pet\":\"\xFF\"}"},
      {"wrong type", R"({"auto_update":"yes"})"},
      {"duplicate key", R"({"pet":"cat","pet":"dog"})"},
      {"10,000 nested arrays", "{\"x\":" + std::string(10000, '[') + std::string(10000, ']') + "}"},
      {"400-digit integer", "{\"pet_count\":" + std::string(400, '7') + "}"},
      {"10 MB of whitespace and a stray letter", std::string(10'000'000, ' ') + "{}x"},
  };
  // Moves the clock on one second per case, so each kept copy has its own name and no ".1" suffix
  // comes in.
  std::int64_t second = kNow;
  for (const auto& [name, content] : bad) {
    SCOPED_TRACE(name);
    clock_.set_seconds(++second);
    test::write_file(path_, content);
    const Settings s = load_settings(path_, clock_, log_);
    // The default pet is "dog", so this shows the defaults were used rather than the file's
    // partial contents.
    EXPECT_EQ(s.pet, "dog");
    EXPECT_EQ(s.first_launch, second);
    const std::string kept = "settings.json.corrupt-" + std::to_string(second);
    // The bad file is moved away, and loading does not write the defaults back.
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_EQ(test::read_file(dir_ / kept), content);
    EXPECT_NE(test::read_file(dir_ / "wimbler.log").find("settings: unreadable, defaults used (kept as " + kept + ")"),
              std::string::npos);
  }
}

// Both loads happen in the same clock second, so the second copy gets a ".1" suffix instead of
// overwriting the first.
TEST_F(SettingsStore, TwoUnreadableFilesInOneSecondAreBothKept) {
  test::write_file(path_, "first");
  (void)load_settings(path_, clock_, log_);
  test::write_file(path_, "second");
  (void)load_settings(path_, clock_, log_);
  const std::string base = "settings.json.corrupt-" + std::to_string(kNow);
  EXPECT_EQ(test::read_file(dir_ / base), "first");
  EXPECT_EQ(test::read_file(dir_ / (base + ".1")), "second");
}

TEST_F(SettingsStore, SaveWritesTheCanonicalFileAtomicallyWithPrivateMode) {
  // A leftover temp file must not block the save; it is overwritten and then renamed into place.
  test::write_file(dir_ / "settings.json.tmp", "stale");  // left by an earlier failed rename
  test::write_file(path_, R"({"legacy":1,"pet":"bird"})");
  auto state = state_with(load_settings(path_, clock_, log_));
  save_settings(*state, log_);

  const std::string text = test::read_file(path_);
  // The file is serialised again from Settings, so the unknown "legacy" key is dropped.
  EXPECT_EQ(text, settings_to_json_text(state->settings));
  EXPECT_EQ(text.find("legacy"), std::string::npos);
  EXPECT_FALSE(fs::exists(settings_temp_path(path_)));
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(settings_temp_path(path_).filename(), "settings.json.tmp");
}

TEST_F(SettingsStore, ConcurrentReadersAlwaysSeeAWholeFile) {
  auto state = state_with(Settings::defaults(clock_));
  save_settings(*state, log_);
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, broken{0};
  std::thread reader([&] {
    while (!stop) {
      const std::string text = test::read_file(path_);
      if (!settings_from_json_text(text, clock_).ok()) ++broken;
      ++reads;
    }
  });
  for (std::uint32_t i = 0; i < 300; ++i) {
    {
      std::lock_guard lock(state->settings_mutex);
      state->settings.pet_count = i;
      // The reminder count cycles through 0..6 and message length grows to 2990 characters, so
      // each save changes the file size and a non-atomic write would hand the reader truncated
      // text.
      state->settings.reminders.resize(i % 7, Reminder{"id", std::string(i * 10, 'x'), 1, Repeat::once, true, {}, false, {}});
    }
    save_settings(*state, log_);
  }
  stop = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(broken.load(), 0);
}

// Each thread's final save must keep the other thread's latest value, so the file ends with
// pet_count 50 and size_factor 0.5 + 50/100 = 1.0.
TEST_F(SettingsStore, TwoThreadsChangingDifferentFieldsBothReachTheFile) {
  auto state = state_with(Settings::defaults(clock_));
  std::thread a([&] {
    for (std::uint32_t i = 1; i <= 50; ++i) {
      { std::lock_guard lock(state->settings_mutex); state->settings.pet_count = i; }
      save_settings(*state, log_);
    }
  });
  std::thread b([&] {
    for (int i = 1; i <= 50; ++i) {
      { std::lock_guard lock(state->settings_mutex); state->settings.size_factor = 0.5 + i / 100.0; }
      save_settings(*state, log_);
    }
  });
  a.join();
  b.join();
  const Settings back = load_settings(path_, clock_, log_);
  EXPECT_EQ(back.pet_count, 50u);
  EXPECT_DOUBLE_EQ(back.size_factor, 1.0);
}

TEST_F(SettingsStore, AFailedSaveIsLoggedAndTheNextOneSucceeds) {
  const fs::path folder = dir_ / "data";
  ASSERT_TRUE(create_private_folder(folder));
  auto state = std::make_unique<AppState>(folder / "settings.json", Settings::defaults(clock_), "1.4.0",
                                          RuntimeState::initial(kNow));
  // Removing the folder makes the temp-file write fail. The failure is logged, not thrown, and
  // leaves no state that blocks the next save once the folder is back.
  fs::remove_all(folder);  // the folder disappears while the program runs
  save_settings(*state, log_);
  EXPECT_NE(test::read_file(dir_ / "wimbler.log").find("settings: save failed: cannot write settings.json.tmp"),
            std::string::npos);
  ASSERT_TRUE(create_private_folder(folder));
  save_settings(*state, log_);
  EXPECT_TRUE(fs::exists(folder / "settings.json"));
}

TEST_F(SettingsStore, SnapshotIsADeepCopy) {
  auto state = state_with(Settings::defaults(clock_));
  state->settings.reminders.push_back(Reminder{"a", "m", 1, Repeat::once, true, {}, false, {}});
  // The copy shares no storage with the managed settings, so edits to its vectors or strings never
  // reach the state.
  Settings copy = settings_snapshot(*state);
  copy.reminders[0].message = "changed";
  copy.guard.custom.push_back("x.com");
  EXPECT_EQ(state->settings.reminders[0].message, "m");
  EXPECT_TRUE(state->settings.guard.custom.empty());
}

TEST_F(SettingsStore, PrivateFolderHasMode0700) {
  // The missing parent folders a and b are created too; only the leaf's mode is checked.
  const fs::path folder = dir_ / "a" / "b" / "com.varneth.wimbler";
  ASSERT_TRUE(create_private_folder(folder));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace wimbler
