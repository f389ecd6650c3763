#include <gtest/gtest.h>

#include <sstream>

#include "shell/command_args.hpp"
#include "shell/command_table.hpp"
#include "shell/shell_commands.hpp"
#include "state/settings_json.hpp"
#include "support/temp_dir.hpp"

namespace wimbler {
namespace {

using json = nlohmann::json;

// A table with the shell's commands plus stand-ins that decode like the commands of other areas, so the
// frame's rules can be shown on their argument types.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.set_path(dir_ / "wimbler.log");
    add_shell_commands(table_, ShellCommandDeps{managed_, [this](const std::string& url) { opened_.push_back(url); },
                                                [this] { ++refreshes_; }, log_});
    table_.add("ring_now", [](const json& a) -> CommandResult {
      auto m = text_arg(a, "message", "ring_now");
      if (!m) return Error{m.error()};
      return json(nullptr);
    });
    table_.add("toggle_reminder", [this](const json& a) -> CommandResult {
      auto state = app_state_arg(managed_, "toggle_reminder");
      if (!state) return Error{state.error()};
      auto id = text_arg(a, "id", "toggle_reminder");
      if (!id) return Error{id.error()};
      auto on = bool_arg(a, "enabled", "toggle_reminder");
      if (!on) return Error{on.error()};
      ++toggles_;
      return json(nullptr);
    });
    table_.add("set_health", [](const json& a) -> CommandResult {
      auto i = u32_arg(a, "interval", "set_health");
      if (!i) return Error{i.error()};
      return json(*i);
    });
    table_.add("set_size", [](const json& a) -> CommandResult {
      auto f = number_arg(a, "factor", "set_size");
      if (!f) return Error{f.error()};
      return json(*f);
    });
    table_.add("add_reminder", [](const json& a) -> CommandResult {
      auto t = i64_arg(a, "fireAt", "add_reminder");
      if (!t) return Error{t.error()};
      return json(*t);
    });
    table_.add("dog_ready", [](const json&) -> CommandResult {
      return json{{"phase", "off"}, {"wanted", false}, {"pick_pet", true}, {"geometry", {{"width", 931}}}};
    });
  }

  void register_state() {
    managed_.manage(std::make_unique<AppState>(dir_ / "settings.json", Settings::defaults(), "1.4.0",
                                               RuntimeState::initial(0)));
  }

  std::string call(const std::string& name, const std::string& args_text) {
    auto out = table_.dispatch(name, json::parse(args_text));
    if (!out) return "not found";
    if (!out->ok()) return "error: " + out->error();
    return "ok: " + respond_json(**out);
  }

  // The log's messages without their time stamps.
  std::vector<std::string> log_messages() const {
    std::vector<std::string> out;
    std::istringstream in(test::read_file(dir_ / "wimbler.log"));
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(" | ") + 3));
    return out;
  }

  test::TempDir dir_;
  LogFile log_;
  ManagedState managed_;
  CommandTable table_;
  std::vector<std::string> opened_;
  int refreshes_ = 0;
  int toggles_ = 0;
};

TEST_F(Dispatch, RepliesAndRejectionsAreExact) {
  register_state();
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
  EXPECT_EQ(opened_, std::vector<std::string>{"https://example.org/"});
  EXPECT_EQ(log_messages(), (std::vector<std::string>{"ui: ", "ui: dog.html ready"}));
}

TEST_F(Dispatch, StateCommandsFailUntilTheStateIsManaged) {
  EXPECT_EQ(call("set_auto_update", R"({"on":true})"),
            "error: invalid args `state` for command `set_auto_update`: state not managed for field `state` on "
            "command `set_auto_update`. You must call `.manage()` before using this command");
  // The state is decoded before the keyed arguments.
  EXPECT_EQ(call("toggle_reminder", "{}").rfind("error: invalid args `state` for command `toggle_reminder`", 0), 0u);
}

TEST_F(Dispatch, SetAutoUpdateSavesAndRefreshesEveryTime) {
  register_state();
  EXPECT_EQ(call("set_auto_update", R"({"on":false})"), "ok: null");
  EXPECT_EQ(call("set_auto_update", R"({"on":false})"), "ok: null");
  EXPECT_EQ(refreshes_, 2);
  auto saved = settings_from_json_text(test::read_file(dir_ / "settings.json"));
  ASSERT_TRUE(saved.ok());
  EXPECT_FALSE(saved->auto_update);
}

TEST(CommandTable, RefusesNamesOutsideTheLengthsAndDuplicates) {
  CommandTable t;
  EXPECT_FALSE(t.add("short", [](const nlohmann::json&) -> CommandResult { return nlohmann::json(); }));
  EXPECT_FALSE(t.add("seventeen_letters", [](const nlohmann::json&) -> CommandResult { return nlohmann::json(); }));
  EXPECT_TRUE(t.add("eight_ch", [](const nlohmann::json&) -> CommandResult { return nlohmann::json(); }));
  EXPECT_FALSE(t.add("eight_ch", [](const nlohmann::json&) -> CommandResult { return nlohmann::json(); }));
  EXPECT_TRUE(t.contains("eight_ch"));
}

}  // namespace
}  // namespace wimbler
