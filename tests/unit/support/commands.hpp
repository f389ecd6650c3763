#pragma once
// Page calls as the bridge hands them to the program's command handling, with the outcome read back.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "root/composition.hpp"
#include "platform/bridge_message.hpp"

namespace wimbler::test {

// The outcome slot of one call; empty until the call is settled.
using Outcome = std::shared_ptr<std::optional<CommandResult>>;

inline Outcome invoke_later(const CommandTable& table, App* app, const std::string& name,
                            nlohmann::json args = nlohmann::json::object(), const std::string& window = "dog") {
  auto slot = std::make_shared<std::optional<CommandResult>>();
  platform::Reply reply(name, [slot](platform::CommandReply outcome) {
    if (outcome.ok()) {
      *slot = nlohmann::json(outcome.value());
    } else {
      *slot = fail(outcome.error());
    }
  });
  invoke_command(table, app, platform::CommandCall{window, name, std::move(args)}, std::move(reply));
  return slot;
}

// A call that settles at once; the error "no reply yet" when it has not.
inline CommandResult invoke_now(const CommandTable& table, App* app, const std::string& name,
                                nlohmann::json args = nlohmann::json::object(), const std::string& window = "dog") {
  auto slot = invoke_later(table, app, name, std::move(args), window);
  if (!*slot) return fail("no reply yet");
  return std::move(**slot);
}

// A call that settles at once, as the page receives it: "1" and the JSON text, or "0" and the error.
inline std::string invoke_wire(const CommandTable& table, App* app, const std::string& name,
                               nlohmann::json args = nlohmann::json::object(), const std::string& window = "dog") {
  std::string wire = "no reply yet";
  platform::Reply reply(name, [&wire](platform::CommandReply outcome) { wire = platform::encode_reply(outcome); });
  invoke_command(table, app, platform::CommandCall{window, name, std::move(args)}, std::move(reply));
  return wire;
}

}  // namespace wimbler::test
