/*
 * Keeps the quit password in the settings as a random salt, new on each set, plus the SHA-256 hex
 * of salt and password. quitlock_set writes both and enables the lock. quitlock_clear and
 * quitlock_quit first check the password against them. quitlock_quit also sets app.quit_approved
 * so that the next exit request passes the lock once, and quit_commands wraps all three as page
 * commands.
 */
#include "shell/quit_commands.hpp"

#include <fmt/format.h>

#include <mutex>

#include "app/desktop.hpp"
#include "base/sha256.hpp"
#include "base/utf8.hpp"
#include "state/settings_store.hpp"

namespace wimbler {
namespace {

constexpr std::size_t kMinPasswordScalars = 4;

// The hyphenated lowercase text form of a fresh version-4 UUID (8-4-4-4-12 digits).
std::string fresh_salt(Random& random) {
  // The slicing regroups the 32 hex digits from uuid_hex into groups of 8, 4, 4, 4 and 12.
  const std::string hex = uuid_hex(random.uuid());
  return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                     hex.substr(20));
}

}  // namespace

std::string quit_password_hash(std::string_view salt, std::string_view password) {
  std::string text;
  // The salt comes first, then the password, with no separator; verify_quit_password rebuilds the
  // same text to compare.
  text.reserve(salt.size() + password.size());
  text.append(salt);
  text.append(password);
  return sha256_hex(text);
}

bool verify_quit_password(const AppState& state, const std::string& password) {
  std::string salt;
  std::string stored;
  {
    // Copies the two strings under the lock, so hashing and comparison happen after it is
    // released.
    std::lock_guard lock(state.settings_mutex);
    salt = state.settings.quitlock_salt;
    stored = state.settings.quitlock_hash;
  }
  if (salt.empty() || stored.empty()) return false;
  // constant_time_equal compares without stopping at the first differing character.
  return constant_time_equal(quit_password_hash(salt, password), stored);
}

Status quitlock_set(App& app, AppState& state, const std::string& password) {
  // Counts Unicode scalar values, not bytes: "ñabc" is 5 bytes but 4 scalars, so it is accepted.
  if (utf8_scalar_count(password) < kMinPasswordScalars) return fail(kPasswordTooShort);
  const std::string salt = fresh_salt(app.random);
  const std::string hash = quit_password_hash(salt, password);
  {
    std::lock_guard lock(state.settings_mutex);
    state.settings.quitlock_salt = salt;
    state.settings.quitlock_hash = hash;
    state.settings.quitlock_enabled = true;
  }
  save_settings(state, app.log);
  app.log.append("quitlock: enabled");
  return {};
}

Status quitlock_clear(App& app, AppState& state, const std::string& password) {
  if (!verify_quit_password(state, password)) {
    app.log.append("quitlock: disable denied (wrong password)");
    return fail(kWrongPassword);
  }
  {
    std::lock_guard lock(state.settings_mutex);
    state.settings.quitlock_salt.clear();
    state.settings.quitlock_hash.clear();
    state.settings.quitlock_enabled = false;
  }
  save_settings(state, app.log);
  app.log.append("quitlock: disabled");
  return {};
}

Status quitlock_quit(App& app, const AppState& state, const std::string& password) {
  if (!verify_quit_password(state, password)) {
    app.log.append("quitlock: quit denied");
    return fail(kWrongPassword);
  }
  app.log.append("quitlock: quit allowed");
  // Set before quit_app, so that on the exit request that follows, handle_run_event finds the
  // flag, clears it and lets that one exit through.
  app.quit_approved.store(true);
  quit_app(app);
  return {};
}

CommandList quit_commands() {
  using Text = std::string;
  // Maps a failed Status to its error text and a success to a JSON null reply.
  const auto reply = [](const Status& status) -> CommandResult {
    if (!status) return fail(status.error());
    return nlohmann::json(nullptr);
  };
  CommandList list;
  list.push_back(command<Text>("quitlock_set", {"pw"}, [reply](CommandContext& c, const Text& pw) {
    return reply(quitlock_set(c.app, *c.state, pw));
  }).needing_state());
  list.push_back(command<Text>("quitlock_clear", {"pw"}, [reply](CommandContext& c, const Text& pw) {
    return reply(quitlock_clear(c.app, *c.state, pw));
  }).needing_state());
  list.push_back(command<Text>("quitlock_quit", {"pw"}, [reply](CommandContext& c, const Text& pw) {
    return reply(quitlock_quit(c.app, *c.state, pw));
  }).needing_state());
  return list;
}

}  // namespace wimbler
