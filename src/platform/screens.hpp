#pragma once
// Monitors and the pointer. Callable from any thread.

#include <optional>
#include <vector>

#include "base/result.hpp"
#include "platform/windows.hpp"

namespace wimbler::platform {

struct Monitor {
  PhysicalRect bounds;
  PhysicalRect work_area;  // bounds minus panels and docks; the bounds when it cannot be read
  double scale = 1.0;      // physical pixels per logical pixel
};

class Screens {
 public:
  virtual ~Screens() = default;
  // The monitor holding the screen origin, when one can be told.
  virtual std::optional<Monitor> primary_monitor() const = 0;
  virtual std::vector<Monitor> monitors() const = 0;
  // Pointer position in physical screen pixels.
  virtual Result<PhysicalPoint> cursor_position() const = 0;
};

}  // namespace wimbler::platform
