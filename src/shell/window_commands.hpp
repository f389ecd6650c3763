#pragma once
// The page command of the auxiliary windows: open_settings {tab} → null.

#include "platform/pages.hpp"
#include "shell/app.hpp"
#include "shell/command_table.hpp"

namespace wimbler {

void add_window_commands(CommandTable& table, App& app);

// Hands one page call to the table; an unknown name is rejected with "Command {} not found".
platform::CommandReply dispatch_invoke(const CommandTable& table, const platform::CommandCall& call);

}  // namespace wimbler
