#include "guard/guard_commands.hpp"

#include "guard/running_browsers.hpp"

namespace wimbler {

CommandList guard_commands() {
  CommandList list;
  list.push_back(command<>("running_browsers", {}, [](CommandContext& c) -> CommandResult {
    const BrowserServices& b = c.app.browsers;
    if (b.automation == nullptr || b.processes == nullptr) return nlohmann::json::array();
    BrowserAccess access{*b.automation, *b.processes, PROCESS_NAME_CACHE};
    return running_browsers(access);
  }).on_blocking_pool());
  // A click on the countdown card; it ends the countdown once the alarm exists.
  list.push_back(command<>("countdown_tap", {}, [](CommandContext&) {}).with_state());
  return list;
}

}  // namespace wimbler
