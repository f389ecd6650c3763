#pragma once
// settings.json: read once at start-up, written whole and atomically after every change.

#include <filesystem>
#include <vector>

#include "state/app_state.hpp"
#include "state/log.hpp"
#include "state/settings.hpp"

namespace wimbler {

inline constexpr std::uintmax_t kSettingsMaxBytes = 16u << 20;

// The temporary file a save writes before it replaces the settings file: settings.json.tmp.
std::filesystem::path settings_temp_path(const std::filesystem::path& settings_path);

// Reads the settings file. A missing file gives the defaults. An unreadable one (invalid JSON, a wrong
// type, a duplicate key, a byte-order mark, not UTF-8) gives the defaults too, but is first kept beside
// it as settings.json.corrupt-{unix seconds} and logged.
Settings load_settings(const std::filesystem::path& path, const Clock& clock = system_clock(),
                       LogFile& log = LOG_FILE);

// A deep copy of the current record, taken under the settings mutex.
Settings settings_snapshot(const AppState& state);

// Writes the current record atomically: the temporary file (mode 0600) is written, flushed to disk and
// renamed over the settings file, all under the settings mutex. A failure is logged and otherwise
// dropped; the change stays in memory for the next save.
void save_settings(AppState& state, LogFile& log = LOG_FILE);

// Creates a folder with its missing parents; the folder itself gets mode 0700. False on failure.
bool create_private_folder(const std::filesystem::path& folder);

}  // namespace wimbler
