#pragma once
// Services of the desktop session: launch at login and opening an address in the default browser.

#include <string>
#include <vector>

#include "base/result.hpp"

namespace wimbler::platform {

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
  virtual Result<bool> is_enabled() const = 0;
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Opens an absolute http or https address with the user's default browser; refuses anything else.
  virtual Status open(const std::string& url) = 0;
};

// What a second launch of the program hands to the running one.
struct SecondLaunch {
  std::vector<std::string> args;  // without the program name
  std::string cwd;
};

}  // namespace wimbler::platform
