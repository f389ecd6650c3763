#pragma once
// The order channel to the pet page, shared by every subsystem that speaks to the pet: one event,
// "wb", whose payload names the order in `type`. Orders to a pet window that does not exist are
// dropped. The builders below are the orders the native side sends; nothing else goes to the page.
//
// Every event for the pet page goes through here. While the page rests (its web process given back
// while the pet sleeps under the program's loop), is being brought back or waits to be loaded again
// after its web process ended, events are held in order and handed to the page when it starts
// (dog_ready); an event for a resting page wakes it.

#include <cstdint>
#include <functional>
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
// Any event for the pet page, as emit_pet.
void send_to_pet_page(App& app, const std::string& event, const nlohmann::ordered_json& payload);
// Brings a resting pet page back (its page loads anew); `why` is logged. Nothing while the page is
// awake or already on its way back. Any thread, no state mutex held.
void wake_pet_page(App& app, const std::string& why);
// The pet page's web process ended by itself: what is sent to the page waits for it, and nothing
// wakes it, until load_ended_pet_page loads it again. Any thread, no state mutex held.
void pet_page_ended(App& app);
void load_ended_pet_page(App& app);
// Runs `work` on a runtime worker `delay` after what was sent to the pet page so far has reached it:
// `delay` from now while the page is there, `delay` after it is back while it is away (at most a
// minute later). For what checks the page's answer to an order a moment after it.
void after_pet_page_got(App& app, platform::Duration delay, std::function<void()> work);
// The "!" notice `delay` after a stare order reached the page, sent only while the pet is in
// "stareIn" by then.
void notice_after_stare(App& app, platform::Duration delay);
// A pet page that was away is back and ready: what was held for it, oldest first. Event-loop thread.
std::vector<HeldPageEvent> pet_page_back(App& app);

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
