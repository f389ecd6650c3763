#pragma once
// Whole Unix seconds as the pet's handlers read them: the runtime's clock (virtual in tests), else the
// system's.

#include <cstdint>

#include "base/clock.hpp"
#include "shell/app.hpp"

namespace wimbler {

inline std::int64_t pet_now(const App& app) { return app.runtime ? app.runtime->unix_seconds() : unix_now(); }

}  // namespace wimbler
