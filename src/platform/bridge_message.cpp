/*
 * Checks a page message against the session token and decodes it, and encodes command replies for
 * the page. A message must be a JSON object whose "t" equals the token and whose "k" is one of the
 * two kinds; every rejection gives the same kInvalidMessage text.
 */
#include "platform/bridge_message.hpp"

namespace wimbler::platform {
namespace {

bool same_token(std::string_view a, std::string_view b) {
  // Differing lengths return at once; equal lengths compare every byte, OR-ing the differences, so
  // the time taken does not depend on where the first difference lies.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

}  // namespace

Result<BridgeMessage> parse_bridge_message(std::string_view text, std::string_view token) {
  const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return fail(kInvalidMessage);
  const auto t = message.find("t");
  const auto k = message.find("k");
  // An empty token rejects every message, even one whose "t" is empty too.
  if (t == message.end() || !t->is_string() || token.empty() ||
      !same_token(t->get_ref<const std::string&>(), token)) {
    return fail(kInvalidMessage);
  }
  if (k == message.end() || !k->is_string()) return fail(kInvalidMessage);
  BridgeMessage out;
  const std::string& kind = k->get_ref<const std::string&>();
  const char* name_key = nullptr;
  const char* value_key = nullptr;
  if (kind == "invoke") {
    out.kind = BridgeMessage::Kind::Invoke;
    name_key = "c";
    value_key = "a";
  } else if (kind == "window") {
    out.kind = BridgeMessage::Kind::Window;
    name_key = "op";
    value_key = "v";
  } else {
    return fail(kInvalidMessage);
  }
  const auto name = message.find(name_key);
  if (name == message.end() || !name->is_string()) return fail(kInvalidMessage);
  out.name = name->get<std::string>();
  const auto value = message.find(value_key);
  // An absent value leaves out.value null, which only a window operation may have.
  if (value != message.end()) out.value = *value;
  if (out.kind == BridgeMessage::Kind::Invoke && value == message.end()) {
    return fail(kInvalidMessage);
  }
  return out;
}

std::string page_json(const PageValue& value) {
  // An indent of -1 gives compact text on one line.
  return value.dump(-1, ' ', false, PageValue::error_handler_t::replace);
}

std::string encode_reply(const CommandReply& reply) {
  // Example: a reply holding {"a":1} encodes as 1{"a":1}, and an error "no" as 0no.
  if (reply.ok()) return "1" + page_json(reply.value());
  return "0" + reply.error();
}

}  // namespace wimbler::platform
