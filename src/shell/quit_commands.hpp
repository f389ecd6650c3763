#pragma once
// The quit password: a salted SHA-256 of it in the settings, the check, and the three page commands
// that set it, clear it and quit with it. The password itself is never stored, logged or returned.

#include <string>
#include <string_view>

#include "app/command_table.hpp"
#include "base/result.hpp"
#include "state/app_state.hpp"

namespace wimbler {

inline constexpr const char* kWrongPassword = "Wrong password.";
inline constexpr const char* kPasswordTooShort = "At least 4 characters.";

// SHA-256 of the salt followed by the password, as 64 lowercase hexadecimal digits.
std::string quit_password_hash(std::string_view salt, std::string_view password);

// The password matches the stored salt and hash; false while either is empty. Whether the lock is
// switched on plays no part.
bool verify_quit_password(const AppState& state, const std::string& password);

// Turns the lock on with a new salt and hash (at least 4 Unicode scalar values, kept as typed).
Status quitlock_set(App& app, AppState& state, const std::string& password);
// With the right password, turns the lock off and forgets the salt and hash.
Status quitlock_clear(App& app, AppState& state, const std::string& password);
// With the right password, approves one exit through the lock and asks to quit.
Status quitlock_quit(App& app, const AppState& state, const std::string& password);

// quitlock_set, quitlock_clear and quitlock_quit.
CommandList quit_commands();

}  // namespace wimbler
