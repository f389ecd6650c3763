/*
 * Defines the waiting-stare and instant-countdown hooks for the pet's phase handling.
 */
#include "pet/guard_hooks.hpp"

namespace wimbler {

void start_waiting_stare(App&, const PendingAlarm&) {}

void end_countdown_at_once(App&) {}

}  // namespace wimbler
