#pragma once
// Monitors and the pointer through GDK, answered on the event-loop thread.

#include "platform/linux/gtk_event_loop.hpp"
#include "platform/screens.hpp"

namespace wimbler::linux_platform {

class GtkScreens final : public platform::Screens {
 public:
  explicit GtkScreens(GtkEventLoop& loop) : loop_(loop) {}
  std::optional<platform::Monitor> primary_monitor() const override;
  std::vector<platform::Monitor> monitors() const override;
  Result<platform::PhysicalPoint> cursor_position() const override;

 private:
  GtkEventLoop& loop_;
};

}  // namespace wimbler::linux_platform
