/*
 * Derives the pet window's size and place from the size factor, the chosen pet and the work area.
 * The dog height follows the work area's height times the factor, unless the width cap binds. The
 * sky is the part of the pet's tallest clip that the fixed headroom does not cover, and a second
 * pass shrinks the dog when the whole stack is taller than the work area.
 */
#include "pet/pet_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "state/settings_store.hpp"

namespace wimbler {
namespace {

// Never negative, rounded up: for the dog the ratio is 0.625, so a height of 400 gives 250 - 210 =
// 40.
double sky_for(double ratio, double dog_height) { return std::ceil(std::max(ratio * dog_height - PET_HEADROOM, 0.0)); }

}  // namespace

nlohmann::ordered_json PetGeometry::to_json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["width"] = width;
  out["dog_height"] = dog_height;
  out["headroom"] = headroom;
  out["sky"] = sky;
  out["factor"] = factor;
  return out;
}

double clamp_pet_factor(double factor) {
  if (factor < kPetFactorMin) return kPetFactorMin;
  if (factor > kPetFactorMax) return kPetFactorMax;
  return factor;
}

double pet_sky_ratio(const std::string& pet) {
  if (pet == "cat") return 1162.0 / 720.0 - 1.0;
  if (pet == "bird") return 1158.0 / 720.0 - 1.0;
  return 1170.0 / 720.0 - 1.0;
}

PetGeometry compute_pet_geometry(double size_factor, const std::string& pet, const WorkArea& area) {
  const double factor = clamp_pet_factor(size_factor);
  const double ratio = pet_sky_ratio(pet);
  const double max_width = kPetWidthShare * area.width;
  const double height = area.height;
  const double natural_width = factor * height * PET_ASPECT;

  // With a 1920x1080 area and factor 0.5: natural width 967.5 is below the cap of 1862.4, so
  // dog_height is 540 and sky is ceil(337.5 - 210) = 128. The stack is 878, so the width is 967.5.
  double dog_height = max_width < natural_width ? max_width / PET_ASPECT : factor * height;
  double sky = sky_for(ratio, dog_height);
  double width = 0;
  // With 1080 high at factor 1: the width cap gives dog_height 1039.5 and sky 440, a stack of
  // 1689. The dog becomes 1080 - 210 - 440 = 430, the sky becomes 59, and the width is 770.4.
  if (height < PET_HEADROOM + dog_height + sky) {
    // Too tall for the work area: shrink by the sky of the larger pet, then take the sky anew.
    dog_height = height - PET_HEADROOM - sky;
    sky = sky_for(ratio, dog_height);
    width = PET_ASPECT * dog_height;
  } else {
    width = std::min(max_width, natural_width);
  }
  // Width and height are floored and the sky is already whole; the factor keeps its clamped value.
  return PetGeometry{std::floor(width), std::floor(dog_height), PET_HEADROOM, sky, factor};
}

PetGeometry pet_geometry(const App& app) {
  const AppState* state = app.state();
  Settings defaults;
  // With no state, the default Settings decide the size and the pet.
  const Settings settings = state ? settings_snapshot(*state) : defaults;
  return compute_pet_geometry(settings.size_factor, settings.pet, work_area(app));
}

PetPlacement pet_placement(const PetGeometry& geometry, const WorkArea& area) {
  const double height = geometry.window_height();
  // y is the work area's bottom edge minus the window height.
  return PetPlacement{{geometry.width, height}, {area.x, area.y + area.height - height}};
}

}  // namespace wimbler
