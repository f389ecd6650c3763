#pragma once
// In-memory doubles of the platform seam: windows, pages, tray, screens, desktop services and run
// control, bundled as one platform::Framework. Everything is recorded for the test to read; posted
// work runs when the test says so.

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework.hpp"

namespace wimbler::fake {

class FakeEventLoop final : public platform::EventLoop {
 public:
  bool post(std::function<void()> work) override;
  bool on_event_loop_thread() const override { return on_loop; }
  // Runs posted work (and what it posts) until none is left; returns how many ran.
  std::size_t run_posted();

  bool on_loop = true;
  bool ended = false;
  std::deque<std::function<void()>> queue;
};

class FakeRunControl final : public platform::RunControl {
 public:
  void request_exit(int code) override { exit_requests.push_back(code); }
  void request_restart() override { exit_requests.push_back(platform::RESTART_EXIT_CODE); }
  std::vector<int> exit_requests;
};

// The loop a fake window draws: what it was last shown with, and whether it is frozen.
struct FakeLoop {
  platform::LoopSheet sheet;
  platform::LoopPlacement placement;
  bool frozen = false;
};

struct FakeWindow {
  platform::WindowSpec spec;
  bool visible = true;
  bool minimized = false;
  bool focused = false;
  int raises = 0;
  bool ignore_cursor = false;
  std::vector<platform::LogicalRect> input_boxes;
  platform::LogicalSize size;
  platform::LogicalPoint position;
  std::vector<std::string> scripts;
  std::optional<FakeLoop> loop;  // shown (possibly frozen) loop
  std::string prepared_loop;     // the sheet last prepared
  bool page_resting = false;     // rest_page: no page until wake_page
  bool pointer_taken = false;    // from rest_page until page_awake the window reports the pointer
  int page_loads = 0;            // wake_page calls
};

class FakeWindows final : public platform::Windows {
 public:
  Status create(const platform::WindowSpec& spec) override;
  bool exists(const std::string& label) const override { return windows.count(label) != 0; }
  Status show(const std::string& label) override;
  Status hide(const std::string& label) override;
  Status unminimize(const std::string& label) override;
  Status focus(const std::string& label) override;
  Status raise(const std::string& label) override;
  Status close(const std::string& label) override;
  Status destroy(const std::string& label) override;
  Status set_size(const std::string& label, platform::LogicalSize size) override;
  Status set_position(const std::string& label, platform::LogicalPoint position) override;
  Result<platform::PhysicalPoint> outer_position(const std::string& label) const override;
  Result<double> scale_factor(const std::string& label) const override;
  Result<platform::MonitorArea> current_monitor(const std::string& label) const override;
  Status set_ignore_cursor_events(const std::string& label, bool ignore) override;
  Status set_input_boxes(const std::string& label, const std::vector<platform::LogicalRect>& boxes) override;
  bool has_input_boxes(const std::string& label) const override;
  Status start_dragging(const std::string& label) override;
  Status evaluate_script(const std::string& label, const std::string& script) override;
  Status prepare_loop(const std::string& label, const platform::LoopSheet& sheet) override;
  Status show_loop(const std::string& label, const platform::LoopSheet& sheet,
                   const platform::LoopPlacement& placement) override;
  Result<int> freeze_loop(const std::string& label) override;
  Status hide_loop(const std::string& label) override;
  Result<int> loop_frame(const std::string& label) const override;
  Status rest_page(const std::string& label) override;
  Status wake_page(const std::string& label) override;
  Status page_awake(const std::string& label) override;
  // The pointer on a window that has taken it, as the platform would report it (nothing otherwise).
  void pointer(const std::string& label, platform::WindowEventKind kind, platform::PointerSample at);
  // The window's web process ends by itself, as the platform reports it: the input boxes go.
  void end_page(const std::string& label, const std::string& reason);

  // What each call did, in order: "create settings", "show settings", "focus quit", ...
  std::vector<std::string> calls;
  std::map<std::string, FakeWindow> windows;
  std::optional<std::string> fail_create;  // the error text of the next creations
  std::optional<std::string> fail_loop;    // the error text of the next loop shows
  std::optional<std::string> fail_rest;    // the error text of the next rests
  // Sheet frames a loop has moved on by since it was shown, when it is frozen.
  int loop_advance = 0;
  double scale = 1.0;
  platform::MonitorArea monitor{{0, 0, 1920, 1040}, 1.0};
  // Closing a window asks this first (the application's window-event handler).
  std::function<void(platform::WindowEvent&)> on_window_event;

 private:
  FakeWindow* find(const std::string& label, const char* op);
};

struct EmittedEvent {
  std::string window;
  std::string event;
  nlohmann::json payload;
  std::string text;  // the payload as the page receives it, keys in the order sent
};

class FakePages final : public platform::Pages {
 public:
  explicit FakePages(const FakeWindows& windows) : windows_(windows) {}
  void set_command_handler(platform::CommandHandler h) override { handler = std::move(h); }
  Status emit_to(const std::string& window, const std::string& event,
                 const platform::PageValue& payload) override;
  // A page's call, as the bridge would hand it over. The outcome slot is filled once the call is
  // settled, which may be later (after the runtime has run the command's work).
  std::shared_ptr<std::optional<platform::CommandReply>> invoke_later(
      const std::string& window, const std::string& command, nlohmann::json args = nlohmann::json::object());
  // The same for a call that settles at once; "no reply yet" when it has not.
  platform::CommandReply invoke(const std::string& window, const std::string& command,
                                nlohmann::json args = nlohmann::json::object());

  platform::CommandHandler handler = platform::reject_unknown_command;
  std::vector<EmittedEvent> emitted;
  std::vector<EmittedEvent> dropped;  // sent to a resting page: lost

 private:
  const FakeWindows& windows_;
};

class FakeScreens final : public platform::Screens {
 public:
  std::optional<platform::Monitor> primary_monitor() const override { return primary; }
  std::vector<platform::Monitor> monitors() const override { return all; }
  Result<platform::PhysicalPoint> cursor_position() const override;

  std::optional<platform::Monitor> primary = platform::Monitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0};
  std::vector<platform::Monitor> all;
  std::optional<platform::PhysicalPoint> cursor;
};

class FakeTray final : public platform::Tray {
 public:
  Status create(platform::TraySpec spec) override;
  bool exists(const std::string& id) const override { return icons.count(id) != 0; }
  Status set_menu(const std::string& id, const platform::Menu& menu) override;
  Status set_title(const std::string& id, const std::string& title) override;
  // A click on a menu item, as the tray would deliver it.
  void click(const std::string& id, const std::string& item_id);

  std::map<std::string, platform::TraySpec> icons;
  std::optional<std::string> fail_create;
};

class FakeAutostart final : public platform::Autostart {
 public:
  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() const override;
  bool enabled = false;
  std::optional<std::string> fail;
};

class FakeUrlOpener final : public platform::UrlOpener {
 public:
  Status open(const std::string& url) override;
  std::vector<std::string> opened;
  std::optional<std::string> fail;
};

class FakeAssets final : public platform::Assets {
 public:
  std::optional<platform::Asset> find(std::string_view path) const override;
  std::map<std::string, std::string, std::less<>> files;
};

// The whole bundle.
class FakeFramework {
 public:
  FakeFramework();
  FakeFramework(const FakeFramework&) = delete;
  FakeFramework& operator=(const FakeFramework&) = delete;

  FakeEventLoop loop;
  FakeRunControl run;
  FakeWindows windows;
  FakePages pages{windows};
  FakeScreens screens;
  FakeTray tray;
  FakeAutostart autostart;
  FakeUrlOpener opener;
  FakeAssets assets;
  platform::Framework framework;
};

}  // namespace wimbler::fake
