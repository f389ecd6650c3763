#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "app/command_args.hpp"
#include "base/json_write.hpp"
#include "app/command_table.hpp"
#include "shell/shell_commands.hpp"
#include "state/settings_json.hpp"
#include "support/commands.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace wimbler {
namespace {

using json = nlohmann::json;

// A table with the shell's commands plus stand-ins declared like the commands of other areas, so the
// frame's rules can be shown on their argument types.
class Dispatch : public test::FakeAppTest {
 protected:
  void SetUp() override {
    // Counts tray rebuilds, so a test can see the shell's commands refresh the tray.
    app.hooks.rebuild_tray = [this] { ++refreshes_; };
    table_.add("shell", shell_commands());
    CommandList stand_ins;
    stand_ins.push_back(command<std::string>("ring_now", {"message"}, [](CommandContext&, const std::string&) {}));
    // Declared with state, so without managed state decoding fails before the handler runs;
    // `toggles_` counts any run that slips through.
    stand_ins.push_back(command<std::string, bool>("toggle_reminder", {"id", "enabled"},
                                                   [this](CommandContext&, const std::string&, const bool&) {
                                                     ++toggles_;
                                                   })
                            .with_state());
    stand_ins.push_back(
        command<std::uint32_t>("set_health", {"interval"}, [](CommandContext&, const std::uint32_t& i) { return i; }));
    stand_ins.push_back(command<double>("set_size", {"factor"}, [](CommandContext&, const double& f) { return f; }));
    stand_ins.push_back(
        command<std::int64_t>("add_reminder", {"fireAt"}, [](CommandContext&, const std::int64_t& t) { return t; }));
    stand_ins.push_back(command<>("dog_ready", {}, [](CommandContext&) {
      // nlohmann::json keeps object keys sorted, so the compact reply lists geometry, phase,
      // pick_pet, wanted in that order.
      return json{{"phase", "off"}, {"wanted", false}, {"pick_pet", true}, {"geometry", {{"width", 931}}}};
    }));
    table_.add("test", std::move(stand_ins));
  }

  // State commands work only after the settings are managed.
  void register_state() { manage(Settings::defaults()); }

  std::string call(const std::string& name, const std::string& args_text) {
    // For names not in the table this still calls it, checking that the error text is exactly
    // "Command <name> not found".
    if (!table_.contains(name)) {
      EXPECT_EQ(test::invoke_now(table_, &app, name, json::parse(args_text)).error(),
                "Command " + name + " not found");
      return "not found";
    }
    auto out = test::invoke_now(table_, &app, name, json::parse(args_text));
    if (!out.ok()) return "error: " + out.error();
    return "ok: " + json_compact(*out);
  }

  // The log's messages without their time stamps.
  std::vector<std::string> log_messages() const {
    std::vector<std::string> out;
    std::istringstream in(log_text());
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(" | ") + 3));
    return out;
  }

  CommandTable table_;
  int refreshes_ = 0;
  int toggles_ = 0;
};

TEST_F(Dispatch, RepliesAndRejectionsAreExact) {
  register_state();
  // Names must match exactly: case, a trailing space or one letter more or less fail. Args that
  // are not an object count as missing keys, extra keys are ignored, and u32 takes 4294967295 but
  // not 4294967296, -5 or 1.5.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"dog_read", "{}", "not found"},
      {"dog_readyy", "{}", "not found"},
      {"Dog_ready", "{}", "not found"},
      {"dog_ready ", "{}", "not found"},
      {"write", "{}", "not found"},                    // 5 bytes
      {"running_browsersx", "{}", "not found"},        // 17 bytes
      {"dog_ready", "null", R"(ok: {"geometry":{"width":931},"phase":"off","pick_pet":true,"wanted":false})"},
      {"ring_now", "{}",
       "error: invalid args `message` for command `ring_now`: command ring_now missing required key message"},
      {"ring_now", "[\"hi\"]",
       "error: invalid args `message` for command `ring_now`: command ring_now missing required key message"},
      {"ring_now", R"({"message":null})",
       "error: invalid args `message` for command `ring_now`: invalid type: null, expected a string"},
      {"ring_now", R"({"message":"hi","extra":1})", "ok: null"},
      {"toggle_reminder", "{}",
       "error: invalid args `id` for command `toggle_reminder`: command toggle_reminder missing required key id"},
      {"toggle_reminder", R"({"id":"a","enabled":"yes"})",
       "error: invalid args `enabled` for command `toggle_reminder`: invalid type: string, expected a boolean"},
      {"set_health", R"({"interval":1.5})",
       "error: invalid args `interval` for command `set_health`: invalid type: floating point `1.5`, expected u32"},
      {"set_health", R"({"interval":-5})",
       "error: invalid args `interval` for command `set_health`: invalid type: integer `-5`, expected u32"},
      {"set_health", R"({"interval":4294967296})",
       "error: invalid args `interval` for command `set_health`: invalid type: integer `4294967296`, expected u32"},
      {"set_health", R"({"interval":4294967295})", "ok: 4294967295"},
      {"set_size", R"({"factor":1})", "ok: 1.0"},
      {"set_size", R"({"factor":0.65})", "ok: 0.65"},
      {"add_reminder", R"({"fireAt":-3})", "ok: -3"},
      {"add_reminder", R"({"fire_at":3})",
       "error: invalid args `fireAt` for command `add_reminder`: command add_reminder missing required key fireAt"},
      {"write_log", R"({"line":""})", "ok: null"},
      {"write_log", R"({"line":"dog.html ready","x":[1]})", "ok: null"},
      {"set_auto_update", R"({"on":false})", "ok: null"},
      {"open_url", R"({"url":"https://example.org/"})", "ok: null"},
  };
  for (const auto& [name, args, expected] : cases) {
    EXPECT_EQ(call(name, args), expected) << name << " " << args;
  }
  EXPECT_EQ(toggles_, 0);  // decoding failures never run the handler
  EXPECT_EQ(fake.opener.opened, std::vector<std::string>{"https://example.org/"});
  // An empty line is still logged, as the bare "ui: ".
  EXPECT_EQ(log_messages(), (std::vector<std::string>{"ui: ", "ui: dog.html ready"}));
}

TEST_F(Dispatch, StateCommandsFailUntilTheStateIsManaged) {
  // Without managed settings the `state` field fails to decode, and the error says so.
  EXPECT_EQ(call("set_auto_update", R"({"on":true})"),
            "error: invalid args `state` for command `set_auto_update`: state not managed for field `state` on "
            "command `set_auto_update`. You must call `.manage()` before using this command");
  // The state is decoded before the keyed arguments.
  EXPECT_EQ(call("toggle_reminder", "{}").rfind("error: invalid args `state` for command `toggle_reminder`", 0), 0u);
}

TEST_F(Dispatch, SetAutoUpdateSavesAndRefreshesEveryTime) {
  register_state();
  // The same value twice still saves and refreshes both times.
  EXPECT_EQ(call("set_auto_update", R"({"on":false})"), "ok: null");
  EXPECT_EQ(call("set_auto_update", R"({"on":false})"), "ok: null");
  EXPECT_EQ(refreshes_, 2);
  auto saved = settings_from_json_text(test::read_file(dir / "settings.json"));
  ASSERT_TRUE(saved.ok());
  EXPECT_FALSE(saved->auto_update);
}

TEST(CommandTable, RegistrationRefusesNamesOutsideTheLengthsAndDuplicatesLoudly) {
  auto spec = [](const char* name) { return command<>(name, {}, [](CommandContext&) {}); };
  CommandTable t;
  // "short" has 5 letters and "seventeen_letters" 17; both are outside the lengths the table
  // accepts, while 8 letters pass.
  EXPECT_THROW(t.add("test", {spec("short")}), std::invalid_argument);
  EXPECT_THROW(t.add("test", {spec("seventeen_letters")}), std::invalid_argument);
  t.add("test", {spec("eight_ch")});
  // A name already taken is refused even from another group.
  EXPECT_THROW(t.add("other", {spec("eight_ch")}), std::invalid_argument);
  EXPECT_TRUE(t.contains("eight_ch"));
  EXPECT_NO_THROW(program_commands());  // the program's own lists have no clash
}

TEST_F(Dispatch, ALaterReplySettlesOnceAndADroppedOneRejects) {
  register_state();
  std::optional<platform::Reply> kept;
  CommandList later;
  later.push_back(command<>("later_cmd", {}, [&kept](CommandContext& c) {
    // Keeps the reply handle and returns ReplyLater, so the call stays open until the test settles
    // it.
    kept = c.reply;
    return ReplyLater{};
  }));
  later.push_back(command<>("dropping", {}, [](CommandContext&) { return ReplyLater{}; }));
  later.push_back(command<>("throwing", {}, [](CommandContext&) -> CommandResult { throw std::runtime_error("boom"); }));
  later.push_back(command<>("pool_cmd", {}, [](CommandContext&) { return json("from the pool"); }).on_blocking_pool());
  table_.add("test2", std::move(later));

  auto slot = test::invoke_later(table_, &app, "later_cmd");
  EXPECT_FALSE(slot->has_value());  // the promise stays open
  ASSERT_TRUE(kept.has_value());
  EXPECT_TRUE(kept->resolve(json(5)));
  // Once resolved, the reply cannot be settled again: the late reject returns false.
  EXPECT_FALSE(kept->reject("too late"));
  ASSERT_TRUE(slot->has_value());
  EXPECT_EQ(***slot, json(5));

  // A handler that returns ReplyLater but keeps no reply handle has its call rejected.
  EXPECT_EQ(call("dropping", "{}"), "error: command dropping ended without a reply");
  EXPECT_EQ(call("throwing", "{}"), "error: command throwing failed: boom");
  // A throwing handler's message goes into both the error reply and the log under its group.
  EXPECT_EQ(log_messages().back(), "test2: failed: throwing: boom");

  auto pooled = test::invoke_later(table_, &app, "pool_cmd");
  // A pool command does not run on the caller's thread; it finishes only when the runtime runs its
  // ready work.
  EXPECT_FALSE(pooled->has_value());  // nothing ran on the caller's thread
  runtime.run_ready();
  ASSERT_TRUE(pooled->has_value());
  EXPECT_EQ(***pooled, json("from the pool"));
}

}  // namespace
}  // namespace wimbler
