#pragma once
// The page bridge on WebKitGTK: the injected script, the script message channel with replies, and
// events delivered to a page as a JSON text argument of a function call (never pasted into a script).
// Messages are taken only with the token of our injected top-frame script; others are refused.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/gtk_event_loop.hpp"
#include "platform/pages.hpp"

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace wimbler::linux_platform {

class WebKitBridge final : public platform::Pages {
 public:
  // A window operation asked by a page for its own window.
  using WindowOp = std::function<platform::CommandReply(const std::string& label, const std::string& op,
                                                        const nlohmann::json& value)>;
  using ViewLookup = std::function<WebKitWebView*(const std::string& label)>;
  using Exists = std::function<bool(const std::string& label)>;

  explicit WebKitBridge(GtkEventLoop& loop);

  void set_command_handler(platform::CommandHandler handler) override;
  Status emit_to(const std::string& window, const std::string& event,
                 const platform::PageValue& payload) override;

  // `resting`: the window's page rests (any thread); events for it are refused, or dropped if queued.
  void connect(WindowOp window_op, ViewLookup lookup, Exists exists, Exists resting);
  // Event-loop thread: gives a new web view's content manager the script and the channel.
  void attach(WebKitUserContentManager* manager, const std::string& label);
  // Event-loop thread: delivers an event to a view's page.
  static void deliver(WebKitWebView* view, const std::string& event, const std::string& json);
  // Event-loop thread: delivers the events queued so far, one call per page.
  void flush();

  const std::string& token() const { return token_; }

 private:
  struct Channel;
  static int on_message(WebKitUserContentManager* manager, void* value, void* reply, void* data);
  // Answers through `answer` with the encoded reply, at once or later.
  void handle(const std::string& label, const std::string& text, std::function<void(const std::string&)> answer);

  struct Pending {
    std::string window;
    std::string entry;  // JSON text of [name, payload]
  };

  GtkEventLoop& loop_;
  std::string token_;
  // Events wait here until the loop delivers them, so that a burst costs one call per page.
  std::mutex pending_mutex_;
  std::vector<Pending> pending_;
  bool flush_posted_ = false;
  platform::CommandHandler handler_ = platform::reject_unknown_command;
  WindowOp window_op_;
  ViewLookup lookup_;
  Exists exists_;
  Exists resting_;
};

}  // namespace wimbler::linux_platform
