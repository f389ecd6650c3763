#include "browser_visibility.hpp"

#include <algorithm>

namespace wimbler {

std::string browser_display_name(std::string_view exe) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"chrome", "Chrome"},   {"msedge", "Edge"},   {"firefox", "Firefox"},   {"brave", "Brave"},
      {"vivaldi", "Vivaldi"}, {"opera", "Opera"},   {"whale", "Whale"},       {"chromium", "Chromium"},
      {"firefox-esr", "Firefox"}};
  for (const auto& [image, name] : kNames) {
    if (image == exe) return std::string(name);
  }
  return std::string(exe);
}

std::optional<std::string> unseen_browsers_text(const std::vector<std::uint32_t>& seen_pids,
                                                const std::vector<platform::ScreenWindow>& on_screen,
                                                BrowserAccess& access) {
  std::vector<std::string> unseen;
  for (const auto& w : on_screen) {
    if (w.process_id == 0) continue;
    if (std::find(seen_pids.begin(), seen_pids.end(), w.process_id) != seen_pids.end()) continue;
    auto exe = process_image_name(access.names, access.processes, w.process_id);
    if (!exe || std::find(SUPPORTED_BROWSERS.begin(), SUPPORTED_BROWSERS.end(), *exe) == SUPPORTED_BROWSERS.end()) {
      continue;
    }
    std::string name = browser_display_name(*exe);
    if (std::find(unseen.begin(), unseen.end(), name) == unseen.end()) unseen.push_back(std::move(name));
  }
  if (unseen.empty()) return std::nullopt;
  std::string list;
  for (std::size_t i = 0; i < unseen.size(); ++i) {
    if (i > 0) list += (i + 1 == unseen.size()) ? " and " : ", ";
    list += unseen[i];
  }
  return "restart " + list + " to let the guard see " + (unseen.size() == 1 ? "its" : "their") + " tabs";
}

}  // namespace wimbler
