/*
 * Copies each name from list_running_browsers into a JSON array, in order; no names gives [].
 */
#include "guard/running_browsers.hpp"

namespace wimbler {

nlohmann::json running_browsers(BrowserAccess& access) {
  nlohmann::json names = nlohmann::json::array();
  for (auto& name : list_running_browsers(access)) names.push_back(std::move(name));
  return names;
}

}  // namespace wimbler
