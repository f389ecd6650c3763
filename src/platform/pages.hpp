#pragma once
// The page bridge. A page calls a named command with a JSON argument value through
// `window.native.invoke(cmd, args)` and gets a promise; the bridge hands each call to one command
// handler together with a Reply, which settles the promise with a JSON value or a rejection text,
// exactly once, now or later, from any thread. Only the top frame of our own pages can call: calls
// from elsewhere and malformed messages are refused by the bridge and never reach the handler. Events
// go the other way: a named event with a JSON payload, delivered to the listeners of one window's page.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace wimbler::platform {

struct CommandCall {
  std::string window;   // label of the calling window
  std::string command;  // exactly as the page wrote it
  nlohmann::json args;  // the argument value as the page sent it (normally an object)
};

// A value sent to a page. Its objects keep their keys in the order they were put in: a nlohmann::json
// converted to it keeps its ascending order, a record built key by key keeps its declared order.
using PageValue = nlohmann::ordered_json;

// A reply value, or the rejection text the page receives as a plain string.
using CommandReply = Result<PageValue>;

// The reply channel of one call: copies share it, the first settle wins and later ones are ignored.
// When the last copy goes away unsettled, the call is rejected with "command {} ended without a reply".
class Reply {
 public:
  // `deliver` receives the outcome once, on the thread that settles (or drops) the reply.
  Reply(std::string command, std::function<void(CommandReply)> deliver);

  bool settle(CommandReply outcome) const;  // false when it was settled before
  bool resolve(PageValue value) const { return settle(std::move(value)); }
  bool reject(std::string text) const { return settle(fail(std::move(text))); }
  bool settled() const;
  const std::string& command() const;

 private:
  struct Slot;
  std::shared_ptr<Slot> slot_;
};

using CommandHandler = std::function<void(const CommandCall&, Reply)>;

// The rejection of a command nobody handles.
std::string command_not_found_text(const std::string& command);
// The rejection of a call whose handler let its reply go unsettled.
std::string no_reply_text(const std::string& command);
// The handler used until the application sets its own: rejects every command as not found.
void reject_unknown_command(const CommandCall& call, Reply reply);

class Pages {
 public:
  virtual ~Pages() = default;
  // Set once at start-up, before any page exists; calls run on the event-loop thread.
  virtual void set_command_handler(CommandHandler handler) = 0;
  // Sends an event to the page of one window; from any thread. Dropped when the window does not
  // exist (then an error is returned) or is gone by the time the event is delivered.
  virtual Status emit_to(const std::string& window, const std::string& event,
                         const PageValue& payload) = 0;
};

}  // namespace wimbler::platform
