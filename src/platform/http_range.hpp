#pragma once
// The HTTP Range request header, as media elements send it ("bytes=0-1445"), for one byte range.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wimbler::platform {

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
  std::uint64_t length() const { return last - first + 1; }
};

enum class RangeKind {
  Whole,          // no header, or one we do not serve in parts (several ranges, other units): 200
  Partial,        // one satisfiable range: 206
  Unsatisfiable,  // a well-formed range that lies beyond the content: 416
};

struct RangeAnswer {
  RangeKind kind = RangeKind::Whole;
  ByteRange range;
};

// Reads a Range header value against content of the given size.
RangeAnswer parse_range(std::string_view header, std::uint64_t size);

// "bytes 0-1445/84211" for a 206 answer, "bytes */84211" for a 416 one.
std::string content_range(const RangeAnswer& answer, std::uint64_t size);

}  // namespace wimbler::platform
