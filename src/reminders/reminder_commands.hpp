#pragma once
// The page commands of the reminders: reminder_done.

#include "app/command_table.hpp"

namespace wimbler {

CommandList reminder_commands();

}  // namespace wimbler
