#include "platform/pages.hpp"

#include <fmt/format.h>

namespace wimbler::platform {

std::string command_not_found_text(const std::string& command) {
  return fmt::format("Command {} not found", command);
}

CommandReply reject_unknown_command(const CommandCall& call) {
  return fail(command_not_found_text(call.command));
}

}  // namespace wimbler::platform
