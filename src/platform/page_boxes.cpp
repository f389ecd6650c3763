#include "platform/page_boxes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

namespace wimbler::platform {
namespace {

constexpr std::array<const char*, 4> kFields{"x", "y", "width", "height"};
constexpr const char* kExpected = "x, y, width, height";

}  // namespace

Result<LogicalRect> read_page_box(const nlohmann::json& value, bool need_area) {
  if (!value.is_object()) return fail(fmt::format("expected a box {{{}}}", kExpected));
  for (const auto& item : value.items()) {
    const std::string& name = item.key();  // (clang 14 cannot capture a structured binding)
    if (std::none_of(kFields.begin(), kFields.end(), [&name](const char* f) { return name == f; })) {
      return fail(fmt::format("unknown field `{}`, expected {}", name, kExpected));
    }
  }
  LogicalRect box;
  double* slots[] = {&box.x, &box.y, &box.width, &box.height};
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const char* name = kFields[i];
    const auto it = value.find(name);
    if (it == value.end()) return fail(fmt::format("missing field `{}`", name));
    if (!it->is_number() || !std::isfinite(it->get<double>())) return fail(fmt::format("`{}` must be a finite number", name));
    if (std::fabs(it->get<double>()) > kFarthestBox) return fail(fmt::format("`{}` is out of range", name));
    *slots[i] = it->get<double>();
  }
  if (need_area && !(box.width > 0 && box.height > 0)) return fail("the box needs a positive width and height");
  if (box.width < 0 || box.height < 0) return fail("the box's width and height must not be negative");
  return box;
}

Result<std::vector<LogicalRect>> read_input_boxes(const nlohmann::json& value) {
  if (!value.is_array() || value.size() > kMostInputBoxes) {
    return fail(fmt::format("setInputBoxes needs a list of at most {} boxes {{{}}}", kMostInputBoxes, kExpected));
  }
  std::vector<LogicalRect> boxes;
  boxes.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto box = read_page_box(value[i], false);
    if (!box) return fail(fmt::format("setInputBoxes: box {}: {}", i + 1, box.error()));
    boxes.push_back(*box);
  }
  return boxes;
}

}  // namespace wimbler::platform
