/*
 * Parses a single-range Range header against a content size and formats the matching Content-Range
 * value; anything malformed, multi-range or in another unit falls back to a whole answer.
 */
#include "platform/http_range.hpp"

#include <charconv>

#include <fmt/format.h>

namespace wimbler::platform {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  // from_chars rejects signs, stray characters after the digits and values that overflow 64 bits,
  // so each of these gives none.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

RangeAnswer parse_range(std::string_view header, std::uint64_t size) {
  header = trim(header);
  constexpr std::string_view kUnit = "bytes=";
  if (header.substr(0, kUnit.size()) != kUnit) return {};
  const std::string_view spec = trim(header.substr(kUnit.size()));
  if (spec.find(',') != std::string_view::npos) return {};  // several ranges: send it whole
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view a = trim(spec.substr(0, dash));
  const std::string_view b = trim(spec.substr(dash + 1));
  // Suffix example: bytes=-500 on 1000 bytes gives 500-999; bytes=-5000 clamps to 0-999.
  if (a.empty()) {  // suffix: the last n bytes
    const auto n = number(b);
    if (!n) return {};
    if (*n == 0 || size == 0) return {RangeKind::Unsatisfiable, {}};
    const std::uint64_t len = *n < size ? *n : size;
    return {RangeKind::Partial, {size - len, size - 1}};
  }
  const auto first = number(a);
  if (!first) return {};
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!b.empty()) {
    const auto l = number(b);
    // An end before the start, such as bytes=5-3, is malformed and served whole; a too-large end
    // is clamped, so bytes=0-5000 on 1000 bytes gives 0-999.
    if (!l || *l < *first) return {};
    if (*l < last) last = *l;
  }
  // Empty content makes every start unsatisfiable.
  if (*first >= size) return {RangeKind::Unsatisfiable, {}};
  return {RangeKind::Partial, {*first, last}};
}

std::string content_range(const RangeAnswer& answer, std::uint64_t size) {
  if (answer.kind == RangeKind::Partial) {
    return fmt::format("bytes {}-{}/{}", answer.range.first, answer.range.last, size);
  }
  return fmt::format("bytes */{}", size);
}

}  // namespace wimbler::platform
