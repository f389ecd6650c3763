/*
 * Builds the launch RuntimeState, answers whether a new pet may be chosen, and registers the
 * single AppState; a mutex serialises registration while readers only load the atomic pointer.
 */
#include "state/app_state.hpp"

namespace wimbler {

RuntimeState RuntimeState::initial(std::int64_t now) {
  RuntimeState r;
  // The reminder scan falls due five seconds after launch and the update check fifteen: now 1000
  // gives 1005 and 1015.
  r.next_reminder_scan = now + 5;
  r.next_update_check = now + 15;
  return r;
}

bool pet_choice_allowed(const AppState& state) {
  std::lock_guard lock(state.runtime_mutex);
  const RuntimeState& rt = state.runtime;
  return !rt.stare_active && !rt.current_reminder && !rt.pending_alarm;
}

void drop_app_state(std::unique_ptr<AppState> state) { state.reset(); }

ManagedState::~ManagedState() { delete state_.exchange(nullptr); }

bool ManagedState::manage(std::unique_ptr<AppState> state) {
  std::lock_guard lock(mutex_);
  // A relaxed load is enough here because mutex_ orders every manage call.
  if (state_.load(std::memory_order_relaxed) != nullptr) {
    drop_app_state(std::move(state));
    return false;
  }
  // The release store pairs with the acquire load in app_state.
  state_.store(state.release(), std::memory_order_release);
  return true;
}

}  // namespace wimbler
