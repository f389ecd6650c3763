// The program's command table against the page protocol: every command with its argument keys in
// decoding order, their types, whether it declares `state` and where it runs. A command that a move
// drops (even one no page of ours calls), a renamed key or a changed type names its row.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "root/composition.hpp"

namespace wimbler {
namespace {

struct Row {
  const char* name;
  std::vector<CommandArg> args;
  bool state;
  CommandThread thread = CommandThread::EventLoop;
};

std::string describe(const std::vector<CommandArg>& args) {
  std::string out;
  for (const CommandArg& a : args) out += (out.empty() ? "" : ", ") + a.key + ": " + a.type;
  return "(" + out + ")";
}

constexpr bool kState = true;
constexpr bool kNoState = false;

// The protocol's 34 commands.
const std::vector<Row> kProtocol = {
    {"ring_now", {{"message", "text"}}, kNoState},
    {"open_url", {{"url", "text"}}, kNoState},
    {"set_size", {{"factor", "number"}}, kNoState},
    {"tv_state", {{"open", "boolean"}, {"reason", "text"}}, kNoState},
    {"dog_ready", {}, kNoState},
    {"set_guard", {{"cfg", "GuardConfig"}}, kState},
    {"nudge_now", {}, kNoState},
    {"write_log", {{"line", "text"}}, kNoState},
    {"run_onset", {{"reason", "text"}}, kNoState},
    {"drag_ended", {}, kNoState},
    {"set_health", {{"enabled", "boolean"}, {"interval", "u32"}}, kState},
    {"guard_test", {}, kNoState},
    {"pounce_cue", {{"name", "text"}, {"dur", "number"}}, kNoState},
    {"dog_clicked", {}, kNoState},
    {"cursor_probe", {}, kNoState},
    {"dog_geometry", {}, kNoState},
    {"get_settings", {}, kState},
    {"add_reminder", {{"message", "text"}, {"fireAt", "i64"}, {"repeat", "text"}}, kState},
    {"tv_hint_done", {{"reason", "text"}}, kNoState},
    {"quitlock_set", {{"pw", "text"}}, kNoState},
    {"phase_changed", {{"phase", "text"}}, kNoState},
    {"bubble_action", {{"id", "text"}}, kNoState},
    {"countdown_tap", {}, kNoState},
    {"reminder_done", {}, kNoState},
    {"open_settings", {{"tab", "text"}}, kNoState},
    {"check_updates", {}, kNoState},
    {"tv_hint_check", {}, kNoState},
    {"quitlock_quit", {{"pw", "text"}}, kNoState},
    {"quitlock_clear", {{"pw", "text"}}, kNoState},
    {"remove_reminder", {{"id", "text"}}, kState},
    {"toggle_reminder", {{"id", "text"}, {"enabled", "boolean"}}, kState},
    {"set_auto_update", {{"on", "boolean"}}, kState},
    {"tv_open_browser", {{"id", "text"}}, kNoState},
    // Ours: it asks the browsers over the accessibility bus, which may take up to the bus time-out, so
    // it waits on the blocking pool instead of holding up the event loop.
    {"running_browsers", {}, kNoState, CommandThread::BlockingPool},
};

// Ours: the sleeping pet drawn by the program with the paused page.
const std::vector<Row> kOurs = {
    {"sleep_loop_show",
     {{"frame", "u32"}, {"left", "boolean"}, {"box", "SleepLoopBox"}, {"shape", "boolean"}, {"beneath", "boolean"}},
     kNoState},
    {"sleep_loop_take", {}, kNoState},
    {"sleep_loop_hide", {}, kNoState},
};

TEST(CommandInventory, EveryCommandHasItsKeysTypesStateAndThread) {
  const CommandTable table = program_commands();
  std::vector<Row> rows = kProtocol;
  rows.insert(rows.end(), kOurs.begin(), kOurs.end());
  ASSERT_EQ(kProtocol.size(), 34u);
  std::set<std::string> listed;
  for (const Row& row : rows) {
    listed.insert(row.name);
    const CommandSpec* spec = table.spec(row.name);
    if (spec == nullptr) {
      ADD_FAILURE() << row.name << ": not in the program's table";
      continue;
    }
    EXPECT_EQ(describe(spec->args), describe(row.args)) << row.name << ": argument keys and types";
    EXPECT_EQ(spec->declares_state, row.state) << row.name << ": declares `state`";
    EXPECT_EQ(spec->thread, row.thread) << row.name << ": thread";
  }
  for (const std::string& name : table.names()) {
    EXPECT_TRUE(listed.contains(name)) << name << ": in the program's table but in no list here";
  }
}

}  // namespace
}  // namespace wimbler
