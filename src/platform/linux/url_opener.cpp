#include "platform/linux/url_opener.hpp"

#include <gio/gio.h>

#include "platform/web_address.hpp"

namespace wimbler::linux_platform {

Status GioUrlOpener::open(const std::string& url) {
  if (auto ok = platform::check_web_address(url); !ok) return ok;
  return loop_.call<Status>([url]() -> Status {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      std::string text = error ? error->message : "no program opens the address";
      if (error) g_error_free(error);
      return fail(text);
    }
    return {};
  });
}

}  // namespace wimbler::linux_platform
