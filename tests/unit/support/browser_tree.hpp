#pragma once
// Browser windows for the fake accessibility tree: a window with an address bar and its tabs, each
// tab with a close button that closes it.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace wimbler::test {

struct TabSpec {
  std::string name;
  std::string url;
  bool selected = false;
  bool button_closes = true;  // false: the button does nothing (the tab stays)
  bool invokable = true;      // false: the button offers no invoke pattern
  int press_late_ms = 0;      // > 0: a press is answered too late, and carried out that much later
};

inline nlohmann::json tab_node(const TabSpec& t) {
  nlohmann::json button{{"type", "Button"}, {"name", "Close"}, {"closes_tab", t.button_closes}};
  if (!t.invokable) button["no_patterns"] = {"invoke"};
  if (t.press_late_ms > 0) button["invoke_late_ms"] = t.press_late_ms;
  return {{"type", "TabItem"}, {"name", t.name}, {"selected", t.selected}, {"url", t.url},
          {"children", nlohmann::json::array({button})}};
}

// A browser window (class "Chromium" or "Gecko") whose address bar shows the selected tab's url.
inline nlohmann::json browser_window(const std::string& cls, const std::string& name, std::uint32_t pid,
                                     std::uint64_t native_window, const std::vector<TabSpec>& tabs,
                                     const std::string& state = "normal") {
  nlohmann::json items = nlohmann::json::array();
  std::string address;
  for (const TabSpec& t : tabs) {
    items.push_back(tab_node(t));
    if (t.selected) address = t.url;
  }
  return {{"class", cls},
          {"name", name},
          {"pid", pid},
          {"type", "Window"},
          {"native_window", native_window},
          {"window_state", state},
          {"children", nlohmann::json::array({{{"type", "Edit"}, {"value", address}},
                                              {{"type", "Tab"}, {"children", items}}})}};
}

}  // namespace wimbler::test
