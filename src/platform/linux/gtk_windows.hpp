#pragma once
// Windows on GTK3, each with one WebKit web view showing a page of the app:// scheme.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/linux/gtk_event_loop.hpp"
#include "platform/linux/webkit_bridge.hpp"
#include "platform/windows.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace wimbler::linux_platform {

class GtkWindows final : public platform::Windows {
 public:
  struct Hooks {
    std::function<void(platform::WindowEvent&)> on_window_event;
    // After a window was destroyed and none is left (not during the final exit).
    std::function<void()> on_last_window_closed;
  };

  GtkWindows(GtkEventLoop& loop, WebKitWebContext* context, WebKitBridge& bridge);
  ~GtkWindows() override;
  void set_hooks(Hooks hooks);

  Status create(const platform::WindowSpec& spec) override;
  bool exists(const std::string& label) const override;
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

  // Event-loop thread.
  // Starts a web process before any window exists, in a view the first window then shows its page
  // in: the process's start (libraries, its graphics, its script engine) overlaps the program's own.
  void prewarm();
  WebKitWebView* web_view(const std::string& label) const;
  // Destroys every window without close requests or the last-window notice (the final exit).
  void destroy_all();

  struct Record;

 private:
  template <class R>
  R on_window(const std::string& label, std::function<R(Record&)> op) const;
  Status create_here(const platform::WindowSpec& spec);
  platform::CommandReply page_window_op(const std::string& label, const std::string& op,
                                        const nlohmann::json& value);
  void forget(Record* record);
  static int on_delete(void* widget, void* event, void* data);
  static void on_destroy(void* widget, void* data);
  static int on_configure(void* widget, void* event, void* data);
  static int on_pointer_event(void* widget, void* event, void* data);
  static void on_web_process_terminated(void* view, int reason, void* data);
  bool resting(const std::string& label) const;

  GtkEventLoop& loop_;
  WebKitWebContext* context_;
  WebKitBridge& bridge_;
  Hooks hooks_;
  bool exiting_ = false;
  std::map<std::string, std::unique_ptr<Record>> records_;  // event-loop thread only
  mutable std::mutex labels_mutex_;
  std::set<std::string> labels_;
  std::set<std::string> resting_;  // windows whose page rests, for the bridge on any thread
  WebKitWebView* spare_ = nullptr;  // prewarm's view until the first window takes it (held by a reference)
};

}  // namespace wimbler::linux_platform
