#include "platform/linux/webkit_bridge.hpp"

#include <jsc/jsc.h>
#include <sys/random.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "platform/bridge_message.hpp"
#include "platform/linux/page_script.hpp"

namespace wimbler::linux_platform {
namespace {

std::string random_token() {
  std::array<unsigned char, 16> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  std::string out;
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

}  // namespace

struct WebKitBridge::Channel {
  WebKitBridge* bridge;
  std::string label;
};

WebKitBridge::WebKitBridge(GtkEventLoop& loop) : loop_(loop), token_(random_token()) {}

void WebKitBridge::set_command_handler(platform::CommandHandler handler) {
  handler_ = handler ? std::move(handler) : platform::CommandHandler(platform::reject_unknown_command);
}

void WebKitBridge::connect(WindowOp window_op, ViewLookup lookup, Exists exists, Exists resting) {
  window_op_ = std::move(window_op);
  lookup_ = std::move(lookup);
  exists_ = std::move(exists);
  resting_ = std::move(resting);
}

Status WebKitBridge::emit_to(const std::string& window, const std::string& event,
                             const platform::PageValue& payload) {
  if (!exists_ || !exists_(window)) return fail(fmt::format("window {} not found", window));
  if (resting_ && resting_(window)) return fail(fmt::format("the page of window {} rests", window));
  std::string entry = "[" + platform::page_json(event) + "," + platform::page_json(payload) + "]";
  const bool here = loop_.on_event_loop_thread();
  bool post = false;
  {
    std::lock_guard lock(pending_mutex_);
    pending_.push_back({window, std::move(entry)});
    if (!here && !flush_posted_) post = flush_posted_ = true;
  }
  if (here) {
    flush();  // in order after anything still queued
    return {};
  }
  if (post && !loop_.post([this] { flush(); })) {
    std::lock_guard lock(pending_mutex_);
    pending_.clear();
    flush_posted_ = false;
    return fail(GtkEventLoop::kEnded);
  }
  return {};
}

void WebKitBridge::flush() {
  std::vector<Pending> batch;
  {
    std::lock_guard lock(pending_mutex_);
    batch.swap(pending_);
    flush_posted_ = false;
  }
  std::vector<std::pair<std::string, std::string>> per_window;  // in the order first seen
  for (auto& p : batch) {
    auto it = std::find_if(per_window.begin(), per_window.end(),
                           [&](const auto& w) { return w.first == p.window; });
    if (it == per_window.end()) {
      per_window.emplace_back(p.window, "[" + p.entry);
    } else {
      it->second += "," + p.entry;
    }
  }
  for (auto& [window, text] : per_window) {
    text += "]";
    WebKitWebView* view = lookup_ ? lookup_(window) : nullptr;
    if (!view || (resting_ && resting_(window))) continue;  // gone or resting since: dropped
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "b", g_variant_new_string(text.c_str()));
    webkit_web_view_call_async_javascript_function(view, kDeliverBatchBody, -1,
                                                   g_variant_builder_end(&builder), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
  }
}

void WebKitBridge::deliver(WebKitWebView* view, const std::string& event, const std::string& json) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "n", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&builder, "{sv}", "p", g_variant_new_string(json.c_str()));
  webkit_web_view_call_async_javascript_function(view, kDeliverBody, -1,
                                                 g_variant_builder_end(&builder), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

void WebKitBridge::attach(WebKitUserContentManager* manager, const std::string& label) {
  const std::string source = page_script(token_);
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  auto* channel = new Channel{this, label};
  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeChannel;
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(&WebKitBridge::on_message), channel,
                        [](gpointer data, GClosure*) { delete static_cast<Channel*>(data); },
                        GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeChannel,
                                                                         nullptr);
}

int WebKitBridge::on_message(WebKitUserContentManager*, void* value_ptr, void* reply_ptr, void* data) {
  auto* channel = static_cast<Channel*>(data);
  auto* value = static_cast<JSCValue*>(value_ptr);
  auto* reply = static_cast<WebKitScriptMessageReply*>(reply_ptr);
  webkit_script_message_reply_ref(reply);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  GtkEventLoop& loop = channel->bridge->loop_;
  // The page's promise is settled on the event-loop thread, whichever thread the answer comes from.
  auto answer = [&loop, reply, context](const std::string& text) {
    auto settle = [reply, context, text] {
      JSCValue* result = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
      g_object_unref(context);
      webkit_script_message_reply_unref(reply);
    };
    if (loop.on_event_loop_thread()) {
      settle();
    } else if (!loop.post(settle)) {
      // The loop has ended: the page is gone with it.
    }
  };
  if (!jsc_value_is_string(value)) {
    answer(platform::encode_reply(fail(platform::kInvalidMessage)));
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  channel->bridge->handle(channel->label, text ? text : "", std::move(answer));
  g_free(text);
  return TRUE;
}

void WebKitBridge::handle(const std::string& label, const std::string& text,
                          std::function<void(const std::string&)> answer) {
  auto message = platform::parse_bridge_message(text, token_);
  if (!message) return answer(platform::encode_reply(fail(message.error())));
  // Messages with our token come from our script, which lives only in the top frame of our pages;
  // the view must still be showing one of them.
  WebKitWebView* view = lookup_ ? lookup_(label) : nullptr;
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!uri || !g_str_has_prefix(uri, "app://app/")) {
    return answer(platform::encode_reply(fail(platform::kInvalidMessage)));
  }
  if (message->kind == platform::BridgeMessage::Kind::Window) {
    if (!window_op_) return answer(platform::encode_reply(fail(platform::kInvalidMessage)));
    return answer(platform::encode_reply(window_op_(label, message->name, message->value)));
  }
  platform::CommandCall call{label, std::move(message->name), std::move(message->value)};
  platform::Reply reply(call.command, [answer = std::move(answer)](platform::CommandReply outcome) {
    answer(platform::encode_reply(outcome));
  });
  try {
    handler_(call, reply);
  } catch (const std::exception& e) {
    reply.reject(fmt::format("command {} failed: {}", call.command, e.what()));
  }
}

}  // namespace wimbler::linux_platform
