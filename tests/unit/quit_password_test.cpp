// SHA-256 against the standard vectors, the salted quit-password hash, and the quit lock's commands
// through the program's command handling.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/sha256.hpp"
#include "shell/exit.hpp"
#include "shell/quit_commands.hpp"
#include "state/settings_json.hpp"
#include "state/settings_store.hpp"
#include "support/commands.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace wimbler {
namespace {

// Checks the program's SHA-256 against known digests and against lengths around the 64-byte block
// padding, then its equality helper and the salted quit-password hash. It also drives the
// quit-lock commands through the program's command table against a fake app. The QuitLock fixture
// starts from default Settings and routes every call through invoke_now. It reads results back in
// three ways: the settings snapshot, the log with its timestamps removed, and the saved
// settings.json. quitlock_quit is sent under the "quit" label and every other command under
// "settings".
TEST(Sha256, StandardVectorsAndBlockBoundaries) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // The lengths straddle the padding. 55 bytes plus the 0x80 marker plus the 8-byte length fill
  // exactly one 64-byte block, while 56 bytes push the length into a second block. 119 and 120 do
  // the same at two blocks, and 63, 64 and 65 sit around one full block of message.
  const std::vector<Case> cases{
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Around the padding's edges: the length field fits in the last block or needs one more.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
  };
  // The failure message streams the byte count rather than the input, so a mismatch on the
  // million-byte case stays readable.
  for (const Case& c : cases) EXPECT_EQ(sha256_hex(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(Sha256, ConstantTimeEqualIsPlainEquality) {
  EXPECT_TRUE(constant_time_equal("", ""));
  EXPECT_TRUE(constant_time_equal("abcd", "abcd"));
  EXPECT_FALSE(constant_time_equal("abcd", "abce"));
  EXPECT_FALSE(constant_time_equal("xbcd", "abcd"));
  // A prefix of equal content must still compare unequal, so the length difference alone has to
  // decide.
  EXPECT_FALSE(constant_time_equal("abc", "abcd"));
  // Both views are built with an explicit length of 3, so the embedded NUL is kept and only the
  // third byte differs. A comparison that stopped at the first zero byte would wrongly report
  // these as equal.
  EXPECT_FALSE(constant_time_equal(std::string_view("a\0b", 3), std::string_view("a\0c", 3)));
}

// The expected digests pin both the concatenation order and the UTF-8 encoding. The cases cover
// surrounding spaces, four-byte characters and an empty password, which is still hashed at this
// level rather than rejected.
TEST(QuitPasswordHash, SaltThenPasswordAsUtf8) {
  const std::string salt = "3b241101-e2bb-4255-8caf-4136c566a962";
  EXPECT_EQ(quit_password_hash(salt, "hunter22"), "a71a9ef46ad687189330a4fe65f2980d5a8712c20ca18525a7da39125e09de9e");
  EXPECT_EQ(quit_password_hash(salt, " pw4 "), "9615a515bc9218d08081f36acafc55bf178f6e2f25deb8744cfd989173d6a2d8");
  EXPECT_EQ(quit_password_hash(salt, "\U0001F436\U0001F431\U0001F426\U0001F43E"),
            "1c9b56bf1e56359150eb43f57372a407f91013eacfd23fb53af4e7e861319e35");
  EXPECT_EQ(quit_password_hash(salt, ""), "e48da382ec7c9856af391f0cc45a71b8420b316f997e8a0faa430a683cba48bf");
}

class QuitLock : public test::FakeAppTest {
 protected:
  // Every test begins with default Settings handed to manage, so no password is set until a test
  // sets one.
  QuitLock() { manage(Settings{}); }

  CommandResult call(const std::string& name, nlohmann::json args) {
    // The last argument names the window the call claims to come from. It is "quit" only for
    // quitlock_quit and "settings" for everything else.
    return test::invoke_now(table, &app, name, std::move(args), name == "quitlock_quit" ? "quit" : "settings");
  }
  // Settings are returned by value, so a test can keep an earlier snapshot and compare it whole
  // with a later one.
  Settings stored() const { return settings_snapshot(*managed.app_state()); }
  // The messages of the log lines, without their times.
  std::vector<std::string> log_messages() const {
    std::vector<std::string> out;
    std::istringstream lines(log_text());
    for (std::string line; std::getline(lines, line);) {
      const auto bar = line.find(" | ");
      // A line reads "time | message". The message starts three characters past the separator, and
      // a line without the separator is kept whole.
      out.push_back(bar == std::string::npos ? line : line.substr(bar + 3));
    }
    return out;
  }
  std::string settings_file() const { return test::read_file(dir / "settings.json"); }

  const CommandTable table = program_commands();
};

TEST_F(QuitLock, LengthIsCountedInScalarValuesAndSpacesAreKept) {
  struct Case {
    const char* pw;
    bool accepted;
  };
  const Case cases[] = {
      {"", false},
      {"abc", false},
      {"abcd", true},
      {"\u00e9\u00e8\u00ea", false},                                   // six bytes, three letters
      {"\U0001F436\U0001F431\U0001F426\U0001F43E", true},             // sixteen bytes, four emoji
      {"   ", false},
      {"    ", true},
  };
  for (const Case& c : cases) {
    // The cases run in order against the same fixture, so each accepted password replaces the
    // previous one.
    const auto reply = call("quitlock_set", {{"pw", c.pw}});
    if (c.accepted) {
      ASSERT_TRUE(reply) << c.pw;
      // A successful set replies with JSON null. A refused one replies with the error text and no
      // value.
      EXPECT_EQ(*reply, nullptr);
    } else {
      ASSERT_FALSE(reply) << c.pw;
      EXPECT_EQ(reply.error(), "At least 4 characters.");
    }
  }
  const auto lines = log_messages();
  // Three cases are accepted: "abcd", the four emoji and the four spaces. Each acceptance logs one
  // "enabled" line, and refusals log none.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "quitlock: enabled"), 3);

  // " pass " is six characters. Dropping either space fails verification, so neither setting nor
  // verifying trims the password.
  ASSERT_TRUE(call("quitlock_set", {{"pw", " pass "}}));
  const AppState& state = *managed.app_state();
  EXPECT_TRUE(verify_quit_password(state, " pass "));
  EXPECT_FALSE(verify_quit_password(state, "pass"));
  EXPECT_FALSE(verify_quit_password(state, " pass"));
}

TEST_F(QuitLock, EachSetMakesAFreshSaltAndTheStoredFormsAreWellShaped) {
  ASSERT_TRUE(call("quitlock_set", {{"pw", "hunter22"}}));
  const Settings first = stored();
  ASSERT_TRUE(call("quitlock_set", {{"pw", "hunter22"}}));
  const Settings second = stored();
  EXPECT_TRUE(second.quitlock_enabled);
  EXPECT_NE(first.quitlock_salt, second.quitlock_salt);
  // Two sets of the same password give different salts. Because the salt is hashed in, the stored
  // hashes differ too.
  EXPECT_NE(first.quitlock_hash, second.quitlock_hash);
  for (const Settings& s : {first, second}) {
    // The hash is 64 lowercase hex digits, one per half-byte of a 32-byte digest. The salt must
    // have the version-4 UUID shape, with a fixed "4" and a variant digit of 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(s.quitlock_hash, std::regex("[0-9a-f]{64}"))) << s.quitlock_hash;
    EXPECT_TRUE(std::regex_match(s.quitlock_salt,
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << s.quitlock_salt;
    // Recomputing from the stored salt ties the stored hash to quit_password_hash, rather than to
    // some other encoding.
    EXPECT_EQ(s.quitlock_hash, quit_password_hash(s.quitlock_salt, "hunter22"));
  }
  EXPECT_TRUE(verify_quit_password(*managed.app_state(), "hunter22"));

  // Saved, and the password itself is nowhere: not in the file, not in the log, not in a reply.
  const std::string file = settings_file();
  EXPECT_NE(file.find(second.quitlock_hash), std::string::npos);
  EXPECT_EQ(file.find("hunter22"), std::string::npos);
  EXPECT_EQ(log_text().find("hunter22"), std::string::npos);
  const auto readout = call("get_settings", nlohmann::json::object());
  ASSERT_TRUE(readout);
  // get_settings exposes only the boolean "quitlock". Neither the hash nor the salt appears in its
  // JSON text.
  EXPECT_EQ(readout->dump().find(second.quitlock_hash), std::string::npos);
  EXPECT_EQ(readout->dump().find(second.quitlock_salt), std::string::npos);
  EXPECT_EQ((*readout)["quitlock"], true);
}

TEST_F(QuitLock, ClearAndQuitTakeOnlyTheRightPassword) {
  // No password set: both refuse, each with its own log line.
  EXPECT_EQ(call("quitlock_clear", {{"pw", "anything"}}).error(), "Wrong password.");
  EXPECT_EQ(call("quitlock_quit", {{"pw", "anything"}}).error(), "Wrong password.");
  // exit_requests records each exit the app asks of the fake run loop. Staying empty means neither
  // refusal tried to quit.
  EXPECT_TRUE(fake.run.exit_requests.empty());

  ASSERT_TRUE(call("quitlock_set", {{"pw", "s3cret"}}));
  const Settings locked = stored();
  EXPECT_EQ(call("quitlock_clear", {{"pw", "S3cret"}}).error(), "Wrong password.");
  EXPECT_EQ(call("quitlock_quit", {{"pw", "s3cret "}}).error(), "Wrong password.");
  // The whole Settings is compared, so a refused call may not touch the salt, the hash or the
  // enabled flag.
  EXPECT_EQ(stored(), locked) << "a wrong password changes nothing";
  EXPECT_FALSE(approved);
  EXPECT_TRUE(fake.run.exit_requests.empty());

  // The right one quits: one approval, one exit request, which then passes the active lock once.
  ASSERT_TRUE(call("quitlock_quit", {{"pw", "s3cret"}}));
  EXPECT_TRUE(approved);
  // Exactly one exit request is expected, with code 0.
  ASSERT_EQ(fake.run.exit_requests, std::vector<int>{0});
  platform::RunEvent exit(platform::RunEventKind::ExitRequested, 0);
  // The first exit event goes through and uses up the approval. The log records this as the
  // "bypass (self-relaunch)" line.
  handle_run_event(app, exit);
  EXPECT_FALSE(exit.exit_prevented());
  EXPECT_FALSE(approved);
  platform::RunEvent again(platform::RunEventKind::ExitRequested, 0);
  // With the approval used up and the lock still on, the next exit is stopped. It logs "quit needs
  // password".
  handle_run_event(app, again);
  EXPECT_TRUE(again.exit_prevented()) << "the approval passes exactly one exit";

  // The right one clears: off, salt and hash forgotten, saved.
  ASSERT_TRUE(call("quitlock_clear", {{"pw", "s3cret"}}));
  const Settings off = stored();
  EXPECT_FALSE(off.quitlock_enabled);
  EXPECT_EQ(off.quitlock_salt, "");
  EXPECT_EQ(off.quitlock_hash, "");
  // The search includes the ": " spacing, so it relies on how the settings file is pretty-printed.
  EXPECT_NE(settings_file().find("\"quitlock_enabled\": false"), std::string::npos);
  // Once cleared there is no hash to match, so quitting refuses just as it did before any password
  // was set.
  EXPECT_EQ(call("quitlock_quit", {{"pw", "s3cret"}}).error(), "Wrong password.");

  // Ten lines are expected, one per command call or exit event above and in the same order. The
  // two bare refusals come first, then the two wrong-password attempts after setting.
  EXPECT_EQ(log_messages(), (std::vector<std::string>{
                                "quitlock: disable denied (wrong password)",
                                "quitlock: quit denied",
                                "quitlock: enabled",
                                "quitlock: disable denied (wrong password)",
                                "quitlock: quit denied",
                                "quitlock: quit allowed",
                                "quitlock: bypass (self-relaunch)",
                                "quitlock: quit needs password",
                                "quitlock: disabled",
                                "quitlock: quit denied",
                            }));
  EXPECT_EQ(log_text().find("s3cret"), std::string::npos);
}

TEST_F(QuitLock, AStoredHashCountsEvenWithTheLockSwitchedOff) {
  // A hand-edited file: switched off, salt and hash still there. Clearing with the right password
  // works and empties them; quitting was never locked.
  const std::string salt = "3b241101-e2bb-4255-8caf-4136c566a962";
  {
    // Writing the fields directly under settings_mutex bypasses the commands, leaving the lock off
    // with a hash still present.
    std::lock_guard lock(managed.app_state()->settings_mutex);
    Settings& s = managed.app_state()->settings;
    s.quitlock_enabled = false;
    s.quitlock_salt = salt;
    s.quitlock_hash = quit_password_hash(salt, "hunter22");
  }
  platform::RunEvent exit(platform::RunEventKind::ExitRequested, 0);
  handle_run_event(app, exit);
  // With quitlock_enabled false the exit passes, even though a hash is stored.
  EXPECT_FALSE(exit.exit_prevented());
  // Clearing checks the stored hash whether or not the lock is switched on.
  ASSERT_TRUE(call("quitlock_clear", {{"pw", "hunter22"}}));
  EXPECT_EQ(stored().quitlock_hash, "");
  EXPECT_EQ(stored().quitlock_salt, "");
}

TEST_F(QuitLock, ArgumentsAreCheckedBeforeAnything) {
  const auto missing = call("quitlock_quit", nlohmann::json::object());
  ASSERT_FALSE(missing);
  // The error names both the argument and the command, and comes from argument parsing rather than
  // from the lock.
  EXPECT_EQ(missing.error(),
            "invalid args `pw` for command `quitlock_quit`: command quitlock_quit missing required key pw");
  EXPECT_FALSE(call("quitlock_set", {{"pw", 1234}}));
  // An empty log proves both calls were rejected before any quit-lock step ran, since those steps
  // always write a line.
  EXPECT_EQ(log_text(), "");
}

}  // namespace
}  // namespace wimbler
