#pragma once
// The page commands of the Site Guard: running_browsers, countdown_tap, guard_test and set_guard.

#include "app/command_table.hpp"

namespace wimbler {

CommandList guard_commands();

}  // namespace wimbler
