#pragma once
// An accessibility tree in memory, built from JSON, with failure injection, for the unit tests of
// browser inspection. Shape:
//
//   {"windows": [ {"class": "Chromium", "name": "Cats - Chromium", "pid": 10,
//                  "window_state": "minimized", "native_window": 77,
//                  "children": [ {"type": "TabItem", "name": "Cats", "selected": true,
//                                 "url": "https://cats.example/",
//                                 "children": [ {"type": "Button", "name": "Close", "closes_tab": true} ]},
//                                {"type": "Edit", "value": "https://cats.example/"} ]} ],
//    "fail": ["windows"], "windows_fail_after": 2}
//
// Node keys: "type" (a control type name, "Document" for web page content that searches skip, or
// a number), "class", "name", "pid", "control" (default true), "selected" (gives the selection
// pattern), "value" (value pattern), "window_state" ("normal", "maximized", "minimized": window
// pattern), "invoke" (default true for buttons: invoke pattern), "closes_tab" (invoking removes the
// enclosing tab), "refuses" (an invoke is answered with a refusal and does nothing),
// "invoke_late_ms" (an invoke is sent but its answer never comes in time: it is unanswered, and the
// press is carried out that many ms later on the desktop's runtime; until then the window is busy,
// and keys sent to it are read after the press), "url" (on a tab: shown in the window's first edit
// once the tab is selected),
// "rect" [left, top, right, bottom], "offscreen", "runtime_id" [ints] (default: unique),
// "native_window", "focusable" (default true), "no_patterns" (names of patterns to withhold even
// though the keys above would give them), "fail" (operations that return an error on this
// node: class, name, pid, type, control, compare, rect, offscreen, runtime_id, native_window,
// focus, descendants, is_selected, select, value, visual_state, set_visual_state, invoke; an invoke
// that fails so is never sent).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/automation.hpp"
#include "platform/input.hpp"
#include "platform/runtime.hpp"

namespace wimbler::fake {

struct FakeNode;

class FakeDesktop {
 public:
  // Errors on a malformed tree (unknown keys are refused, so typos do not pass silently).
  static Result<std::shared_ptr<FakeDesktop>> from_json(const nlohmann::json& tree);

  // Everything the tree was asked to do, in order: "select Cats", "invoke Close", "restore W",
  // "focus W".
  std::vector<std::string> actions() const;
  // Names of the tab items of the window with that name, in order; "*" marks the selected one.
  std::vector<std::string> tab_names(const std::string& window_name) const;
  // How many property reads and searches the tree has answered.
  std::size_t reads() const;
  // Called before each read, search or action is answered (a test's clock, or a stop at a chosen
  // moment). Runs without the tree's lock.
  std::function<void()> on_call;
  // What Ctrl+W does in a browser: closes the selected tab of the window with that native window.
  // False when there is no such window or tab. A window busy with a late press reads the keys
  // after it.
  bool close_selected_tab(std::uint64_t native_window);
  // Where late presses are carried out (a test's virtual time); without one they never are.
  platform::Runtime* runtime = nullptr;
  // What the user or the page does meanwhile in the window with that name: another tab is
  // selected, the address bar shows another text.
  void user_selects(const std::string& window_name, const std::string& tab_name);
  void address_shows(const std::string& window_name, const std::string& text);
  // The browser behind the window with that name stops answering: every read and search of it
  // fails, as one that times out, from now on or, with `lasting` (and a runtime), for that long.
  void stall(const std::string& window_name, std::optional<platform::Duration> lasting = std::nullopt);

  // internal
  std::shared_ptr<FakeNode> root;
  std::vector<std::string> fail_root;
  std::optional<std::size_t> windows_fail_after;
  mutable std::mutex mutex;
  std::vector<std::string> log;
  std::size_t read_count = 0;
  std::atomic<bool> stopped{false};  // set by the service's stop(): every call fails from then on
};

class FakeAutomationService final : public platform::AutomationService {
 public:
  explicit FakeAutomationService(std::shared_ptr<FakeDesktop> desktop) : desktop_(std::move(desktop)) {}
  Result<std::unique_ptr<platform::Automation>> create_client() override;
  Status enable_accessibility() override;
  Status with_client(const std::function<void(platform::Automation&)>& operation) override;
  void stop() override { desktop_->stopped.store(true); }
  bool stopped() const { return desktop_->stopped.load(); }
  int enable_requests = 0;

  // When set, create_client fails with this text.
  std::optional<std::string> create_error;
  int clients_created = 0;

 private:
  std::shared_ptr<FakeDesktop> desktop_;
};

class FakeProcesses final : public platform::Processes {
 public:
  std::optional<std::string> image_path(std::uint32_t process_id) override;
  void set(std::uint32_t pid, std::string path);
  std::size_t lookups() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::string> paths_;
  std::size_t lookups_ = 0;
};

// Records what it is asked to do. A window brought to the front holds the focus until focus_lost
// is set; with a desktop, Ctrl+W closes the focused window's selected tab there.
// With keys_read_after (and a runtime) the browser reads a chord that much later, on a keyboard that
// has no "w": a chord read after give_back_keys() closes nothing.
class FakeInput final : public platform::Input {
 public:
  bool bring_to_front(std::uint64_t native_window) override;
  bool holds_focus(std::uint64_t native_window) override;
  Status send_key_chord(const std::vector<std::string>& keys, std::chrono::milliseconds gap) override;
  void give_back_keys() override;
  std::vector<platform::ScreenWindow> screen_windows() override;

  bool front_result = true;
  bool focus_lost = false;
  std::optional<std::uint64_t> focused;
  std::shared_ptr<FakeDesktop> desktop;
  std::optional<std::string> chord_error;
  std::optional<platform::Duration> keys_read_after;
  platform::Runtime* runtime = nullptr;
  std::vector<platform::ScreenWindow> windows;
  std::vector<std::string> events;  // "front 77", "chord Control_L+w gap 20", "give back keys"

 private:
  int given_back_ = 0;
};

}  // namespace wimbler::fake
