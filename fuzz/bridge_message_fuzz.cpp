// Any bytes as a page message: the decoder must reject it or produce a message that carried the
// token, and whatever it decoded must encode back for a page without throwing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/bridge_message.hpp"

namespace {
constexpr std::string_view kToken = "b7f3c0d2a9e14f6a";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wimbler::platform;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Without a token nothing is accepted.
  if (parse_bridge_message(text, "")) std::abort();
  auto message = parse_bridge_message(text, kToken);
  if (!message) {
    if (message.error() != kInvalidMessage) std::abort();
    return 0;
  }
  if (text.find(kToken) == std::string_view::npos) std::abort();
  const auto again = nlohmann::json::parse(page_json(message->value), nullptr, false);
  if (again.is_discarded()) std::abort();
  (void)encode_reply(CommandReply(message->value));
  return 0;
}
