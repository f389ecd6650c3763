/*
 * Registers the open_settings page command, which reads a "tab" text argument and opens the
 * settings window on that tab. It also routes each page call through the command table, rejecting
 * names the table does not handle.
 */
#include "shell/window_commands.hpp"

#include "shell/command_args.hpp"
#include "shell/windows.hpp"

namespace wimbler {

void add_window_commands(CommandTable& table, App& app) {
  table.add("open_settings", [&app](const nlohmann::json& args) -> CommandResult {
    auto tab = text_arg(args, "tab", "open_settings");
    // A missing or invalid tab returns the error and opens no window.
    if (!tab) return Error{tab.error()};
    open_settings_window(app, *tab);
    return nlohmann::json(nullptr);
  });
}

platform::CommandReply dispatch_invoke(const CommandTable& table, const platform::CommandCall& call) {
  // An empty result from the table means no handler has that name, so the call falls through to
  // the rejection.
  if (auto handled = table.dispatch(call.command, call.args)) return std::move(*handled);
  return platform::reject_unknown_command(call);
}

}  // namespace wimbler
