#pragma once
// The order channel to the pet page, shared by every subsystem that speaks to the pet: one event,
// "wb", whose payload names the order in `type`. Orders to a pet window that does not exist are
// dropped. The builders below are the orders the native side sends; nothing else goes to the page.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sites/site_catalogue.hpp"
#include "app/app.hpp"

namespace wimbler {

inline constexpr const char* kPetLabel = "dog";
inline constexpr const char* kPetOrderEvent = "wb";

using PetOrder = nlohmann::json;

// Any thread, with no state mutex held. A failure to send is dropped.
void emit_pet(App& app, const PetOrder& order);

// An order without fields: "start", "pick-pet", "walkOut", "dismiss", "stopStare", "notice",
// "bubble-hide", "countdown-hide", "reminder-hide", "reminder-place", "tv-hide", "pounce", "end-chase".
PetOrder pet_order(const std::string& type);

struct BubbleButton {
  std::string id;
  std::string title;
};
PetOrder bubble_order(const std::string& text, const std::vector<BubbleButton>& buttons);
// bark_limit none: a guard stare (no flip sent); a number: a reminder stare with its flip flag.
PetOrder stare_order(std::optional<std::uint32_t> bark_limit, bool flip);
PetOrder countdown_order(std::int64_t total, const std::string& caption, const std::string& hint,
                         const std::vector<RuleMark>& marks);
PetOrder countdown_update_order(std::int64_t remaining);
PetOrder countdown_finish_order(const std::string& message, const std::string& hint);
PetOrder reminder_order(const std::string& message, const std::string& time, bool health,
                        const std::optional<std::string>& icon);
PetOrder run_order(bool left);

// Seconds in words: "Right away", "45 s", "5 min", "2 min 5 s".
std::string duration_label(std::uint64_t seconds);

}  // namespace wimbler
