#pragma once
// The X11 side of browser windows: top-level windows with their process ids and titles, finding
// the window behind an accessible frame, minimised state, activation with confirmed focus, and
// XTest key events. One connection, used under one lock; safe from any thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/input.hpp"

namespace wimbler::linux_platform {

class X11Desktop {
 public:
  X11Desktop();
  ~X11Desktop();
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  // Mapped top-level client windows (the window manager's client list, or without one the
  // root's mapped children).
  std::vector<platform::ScreenWindow> client_windows();
  // The window of that process whose title equals `title`; else the only titled window of the
  // process; else none.
  std::optional<std::uint64_t> find_window(std::uint32_t pid, const std::string& title);
  // Iconic (WM_STATE) or hidden (_NET_WM_STATE_HIDDEN).
  Result<bool> is_minimized(std::uint64_t window);
  Result<bool> is_maximized(std::uint64_t window);
  Result<int> width(std::uint64_t window);
  // Maps, raises and focuses the window (through the window manager when there is one) and waits
  // up to `wait` for the keyboard focus to arrive; true once it has.
  bool activate(std::uint64_t window, std::chrono::milliseconds wait);
  // Whether the keyboard focus is in the window now.
  bool has_focus(std::uint64_t window);
  // One key event through XTest. A key that no key of the keyboard types (a "w" on a keymap without
  // a Latin group) goes through a spare keycode, mapped to it for the time being as X clients do;
  // an error when the name is no key or no spare keycode is left.
  Status key_event(const std::string& key_name, bool press);
  // Gives the keycodes that key_event mapped back (empty again). Only once the receiving client has
  // read the keys: it translates them with the mapping it has when it reads them.
  void give_back_keys();

 private:
  struct Impl;
  std::mutex mutex_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace wimbler::linux_platform
