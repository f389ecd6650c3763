#pragma once
// The addresses the program hands to the user's browser: absolute http and https addresses only.

#include <string_view>

#include "base/result.hpp"

namespace wimbler::platform {

// Success for "http://host..." and "https://host..." (any letter case in the scheme) with a host and
// no spaces or control characters; otherwise the reason.
Status check_web_address(std::string_view url);

}  // namespace wimbler::platform
