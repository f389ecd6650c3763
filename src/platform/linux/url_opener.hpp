#pragma once
// Opens web addresses with the default browser through GIO (no shell is involved).

#include "platform/desktop_services.hpp"
#include "platform/linux/gtk_event_loop.hpp"

namespace wimbler::linux_platform {

class GioUrlOpener final : public platform::UrlOpener {
 public:
  explicit GioUrlOpener(GtkEventLoop& loop) : loop_(loop) {}
  Status open(const std::string& url) override;

 private:
  GtkEventLoop& loop_;
};

}  // namespace wimbler::linux_platform
