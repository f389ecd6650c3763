#pragma once
// The pet window's size and place: the clip area scaled to the size factor and the work area, the
// constant headroom above it and the extra sky the chosen pet's tallest clip needs.

#include <string>

#include <nlohmann/json.hpp>

#include "platform/windows.hpp"
#include "app/app.hpp"
#include "app/desktop.hpp"

namespace wimbler {

inline constexpr double PET_ASPECT = 1.7916666666666667;  // the clips are 1290 x 720 at base
inline constexpr double PET_HEADROOM = 210;
inline constexpr double kPetWidthShare = 0.97;  // of the work area's width, at most
inline constexpr double kPetFactorMin = 0.25;
inline constexpr double kPetFactorMax = 1.0;

// Logical pixels, whole numbers except factor. The window is width x (dog_height + headroom + sky);
// the clip area is its bottom dog_height pixels.
struct PetGeometry {
  double width = 0;
  double dog_height = 0;
  double headroom = PET_HEADROOM;
  double sky = 0;
  double factor = 0.5;

  double window_height() const { return dog_height + headroom + sky; }
  // The record in its declared key order, as the page receives it.
  nlohmann::ordered_json to_json() const;
  bool operator==(const PetGeometry&) const = default;
};

// size_factor kept within 0.25..1.0.
double clamp_pet_factor(double factor);
// The tallest clip of the pet over the base height, minus 1; the dog's for an unknown pet.
double pet_sky_ratio(const std::string& pet);

// The computation on given inputs.
PetGeometry compute_pet_geometry(double size_factor, const std::string& pet, const WorkArea& area);
// From a settings snapshot and the primary monitor's work area; any thread.
PetGeometry pet_geometry(const App& app);

// Where the window stands: its bottom-left corner on the work area's bottom-left corner.
struct PetPlacement {
  platform::LogicalSize size;
  platform::LogicalPoint position;
};
PetPlacement pet_placement(const PetGeometry& geometry, const WorkArea& area);

}  // namespace wimbler
