#include "platform/pages.hpp"

#include <atomic>

#include <fmt/format.h>

namespace wimbler::platform {

struct Reply::Slot {
  std::string command;
  std::function<void(CommandReply)> deliver;
  std::atomic<bool> settled{false};

  ~Slot() {
    if (!settled.exchange(true) && deliver) deliver(fail(no_reply_text(command)));
  }
};

Reply::Reply(std::string command, std::function<void(CommandReply)> deliver)
    : slot_(std::make_shared<Slot>()) {
  slot_->command = std::move(command);
  slot_->deliver = std::move(deliver);
}

bool Reply::settle(CommandReply outcome) const {
  if (slot_->settled.exchange(true)) return false;
  if (slot_->deliver) slot_->deliver(std::move(outcome));
  return true;
}

bool Reply::settled() const { return slot_->settled.load(); }

const std::string& Reply::command() const { return slot_->command; }

std::string command_not_found_text(const std::string& command) {
  return fmt::format("Command {} not found", command);
}

std::string no_reply_text(const std::string& command) {
  return fmt::format("command {} ended without a reply", command);
}

void reject_unknown_command(const CommandCall& call, Reply reply) {
  reply.reject(command_not_found_text(call.command));
}

}  // namespace wimbler::platform
