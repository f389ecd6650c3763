#include "guard/browser_tabs.hpp"

#include "guard/tab_access.hpp"

namespace wimbler {

namespace ct = platform::control_type;

std::vector<BrowserTab> read_browser_tabs(platform::Automation& client, const std::vector<BrowserWindow>& windows) {
  std::vector<BrowserTab> tabs;
  // Every window's address bar and tab strip, and what they show, are read next.
  std::vector<platform::ElementPtr> roots;
  for (const BrowserWindow& w : windows) roots.push_back(w.element);
  client.read_ahead(roots, {ct::kEdit, ct::kComboBox, ct::kTabItem});
  for (const BrowserWindow& w : windows) {
    const auto address = read_address_bar(client, *w.element);
    for (auto& item : find_tab_items(client, *w.element)) {
      BrowserTab tab{w.exe, w.title, item->name().value_or(""), std::nullopt, is_tab_selected(*item)};
      if (tab.selected) tab.url = address;
      tabs.push_back(std::move(tab));
    }
  }
  return tabs;
}

}  // namespace wimbler
