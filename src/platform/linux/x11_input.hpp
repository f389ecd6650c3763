#pragma once
// Input over X11: activation with confirmed focus, XTest key chords, the client windows.

#include <memory>

#include "platform/input.hpp"
#include "platform/linux/x11_desktop.hpp"

namespace wimbler::linux_platform {

std::unique_ptr<platform::Input> make_x11_input(std::shared_ptr<X11Desktop> desktop);

}  // namespace wimbler::linux_platform
