#pragma once
// The TV above the pet: its open state (which suspends the guard's video-site rules), opening a clip in
// the browser, and the one-time hint.

#include <string>

#include "app/app.hpp"

namespace wimbler {

inline constexpr const char* kWatchPage = "https://www.youtube.com/watch?v=";

// A video id made only of A-Z, a-z, 0-9, "-" and "_", and not empty.
bool is_video_id(const std::string& id);

void tv_state(App& app, bool open, const std::string& reason);
void tv_open_browser(App& app, const std::string& id);
bool tv_hint_check(App& app);
void tv_hint_done(App& app, const std::string& reason);

}  // namespace wimbler
