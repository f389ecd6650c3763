#pragma once
// The bridge's wire format between the injected page script and the native side. A page message is
// one JSON text: {"t": token, "k": "invoke", "c": command, "a": args} or
// {"t": token, "k": "window", "op": name, "v": value}. The token is known only to the script injected
// into our own top frames, so a message without it comes from somewhere else. A reply is a text whose
// first character tells the outcome: "1" and the reply's JSON text, or "0" and the rejection text.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/pages.hpp"

namespace wimbler::platform {

struct BridgeMessage {
  enum class Kind { Invoke, Window };
  Kind kind = Kind::Invoke;
  std::string name;     // the command, or the window operation
  nlohmann::json value;  // the arguments, or the operation's value
};

// The rejection every malformed or foreign message gets; it tells the sender nothing more.
inline constexpr const char* kInvalidMessage = "invalid message";

Result<BridgeMessage> parse_bridge_message(std::string_view text, std::string_view token);

std::string encode_reply(const CommandReply& reply);

// JSON text of a value for a page: invalid UTF-8 in texts is replaced, never thrown about.
std::string page_json(const PageValue& value);

}  // namespace wimbler::platform
