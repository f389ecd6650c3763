#pragma once
// Where the chase hands over to the Site Guard: the paw has come down on the tab, so the guarded
// tabs close now. Declared here, implemented by the guard (guard/chase_decision.cpp).

#include "app/app.hpp"
#include "state/settings.hpp"

namespace wimbler {

// Starts closing the tabs by the chase's rules and showing the result. Called with no mutex held.
void close_tabs_at_hit(App& app, const GuardConfig& config);

}  // namespace wimbler
