#pragma once
// The page commands of the Site Guard: running_browsers and countdown_tap.

#include "app/command_table.hpp"

namespace wimbler {

CommandList guard_commands();

}  // namespace wimbler
