#pragma once
// The fixed tables the settings read-out lists: the guard's site catalogue and browsers, and the
// health nudges.

#include "shell/settings_readout.hpp"

namespace wimbler {

ReadoutCatalogue readout_catalogue();

}  // namespace wimbler
