#include "reminders/reminder_commands.hpp"

namespace wimbler {

CommandList reminder_commands() {
  CommandList list;
  // The card's "Done"; it ends the shown reminder once ringing exists.
  list.push_back(command<>("reminder_done", {}, [](CommandContext&) {}).with_state());
  return list;
}

}  // namespace wimbler
