#include "app/pet_orders.hpp"

#include <fmt/format.h>


namespace wimbler {

void emit_pet(App& app, const PetOrder& order) {
  if (!app.platform.windows.exists(kPetLabel)) return;
  (void)app.platform.pages.emit_to(kPetLabel, kPetOrderEvent, order);
}

PetOrder pet_order(const std::string& type) { return PetOrder{{"type", type}}; }

PetOrder bubble_order(const std::string& text, const std::vector<BubbleButton>& buttons) {
  nlohmann::json list = nlohmann::json::array();
  for (const BubbleButton& b : buttons) list.push_back({{"id", b.id}, {"title", b.title}});
  return PetOrder{{"type", "bubble"}, {"text", text}, {"buttons", std::move(list)}};
}

PetOrder stare_order(std::optional<std::uint32_t> bark_limit, bool flip) {
  PetOrder order{{"type", "stare"}, {"barkLimit", nullptr}};
  if (bark_limit) {
    order["barkLimit"] = *bark_limit;
    order["flip"] = flip;
  }
  return order;
}

PetOrder countdown_order(std::int64_t total, const std::string& caption, const std::string& hint,
                         const std::vector<RuleMark>& marks) {
  nlohmann::json list = nlohmann::json::array();
  for (const RuleMark& m : marks) list.push_back(m.to_json());
  return PetOrder{{"type", "countdown"}, {"total", total}, {"caption", caption}, {"hint", hint},
                  {"marks", std::move(list)}};
}

PetOrder countdown_update_order(std::int64_t remaining) {
  return PetOrder{{"type", "countdown-update"}, {"remaining", remaining}};
}

PetOrder countdown_finish_order(const std::string& message, const std::string& hint) {
  return PetOrder{{"type", "countdown-finish"}, {"message", message}, {"hint", hint}};
}

PetOrder reminder_order(const std::string& message, const std::string& time, bool health,
                        const std::optional<std::string>& icon) {
  PetOrder order{{"type", "reminder"}, {"message", message}, {"time", time}, {"health", health}, {"icon", nullptr}};
  if (icon) order["icon"] = *icon;
  return order;
}

PetOrder run_order(bool left) { return PetOrder{{"type", "run"}, {"left", left}}; }

std::string duration_label(std::uint64_t seconds) {
  if (seconds == 0) return "Right away";
  if (seconds < 60) return fmt::format("{} s", seconds);
  if (seconds % 60 == 0) return fmt::format("{} min", seconds / 60);
  return fmt::format("{} min {} s", seconds / 60, seconds % 60);
}


}  // namespace wimbler
