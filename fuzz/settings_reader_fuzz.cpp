// Any bytes as settings.json: the reader must fail or produce a record that writes and reads back to
// itself, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "state/settings_json.hpp"

namespace {
class ZeroClock final : public wimbler::Clock {
 public:
  std::int64_t unix_ms() const override { return 1'700'000'000'000; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ZeroClock clock;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = wimbler::settings_from_json_text(text, clock);
  if (!settings) return 0;
  auto again = wimbler::settings_from_json_text(wimbler::settings_to_json_text(*settings), clock);
  if (!again || !(*again == *settings)) std::abort();
  return 0;
}
