#pragma once
// Input and processes: what the Site Guard needs of the desktop beside the accessibility tree:
// bringing a native window to the front, synthetic key chords, the windows on screen and the
// image files of processes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace wimbler::platform {

// A top-level window as the window system lists it.
struct ScreenWindow {
  std::uint64_t native_window = 0;
  std::uint32_t process_id = 0;
  std::string title;
};

class Input {
 public:
  virtual ~Input() = default;
  // Activates the window and gives it the keyboard focus; true once the focus is confirmed.
  virtual bool bring_to_front(std::uint64_t native_window) = 0;
  // Whether the keyboard focus is in that window (or one of its children) at this moment.
  virtual bool holds_focus(std::uint64_t native_window) = 0;
  // Presses the keys in order (key names such as "Control_L", "w"), then releases them in
  // reverse order, waiting `gap` after every event. Every key pressed is released, also when a
  // later event fails; an error tells which event failed. A key that no key of the keyboard types
  // goes through a key mapped to it for the time being, which stays mapped until give_back_keys():
  // the receiver translates a key with the mapping it has when it reads it, which may be late.
  virtual Status send_key_chord(const std::vector<std::string>& keys, std::chrono::milliseconds gap) = 0;
  // Gives back the keys send_key_chord mapped, once their receiver has read them (what they were
  // to do has happened, or waiting for it has ended).
  virtual void give_back_keys() = 0;
  // The mapped top-level windows with their process ids and titles.
  virtual std::vector<ScreenWindow> screen_windows() = 0;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Full path of the process's image file; none when it cannot be read.
  virtual std::optional<std::string> image_path(std::uint32_t process_id) = 0;
};

}  // namespace wimbler::platform
