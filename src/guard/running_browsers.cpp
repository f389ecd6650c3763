#include "guard/running_browsers.hpp"

#include <exception>

namespace wimbler {

void running_browsers(platform::Runtime& runtime, BrowserAccess& access, CommandReply reply) {
  runtime.spawn_blocking([&access, reply = std::move(reply)] {
    nlohmann::json names = nlohmann::json::array();
    try {
      for (auto& name : list_running_browsers(access)) names.push_back(std::move(name));
    } catch (const std::exception& e) {
      reply(fail(std::string("running_browsers: ") + e.what()));
      return;
    }
    reply(std::move(names));
  });
}

}  // namespace wimbler
