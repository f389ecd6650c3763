#pragma once
// The pointer over the pet: the cursor in the window's coordinates (behind click-through) and petting,
// where five quick clicks send the pet away for a minute or two.

#include <optional>

#include <nlohmann/json.hpp>

#include "app/app.hpp"

namespace wimbler {

inline constexpr std::uint32_t kRapidClicks = 5;
inline constexpr std::int64_t kClickReturnMin = 60;
inline constexpr std::uint64_t kClickReturnSpread = 60;

// [x, y] of the cursor in the pet window's logical coordinates (a non-finite value as null), or null
// when the window or the positions cannot be read.
nlohmann::json cursor_probe(App& app);

// One click on the pet's body.
void dog_clicked(App& app);

}  // namespace wimbler
