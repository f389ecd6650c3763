#pragma once
// The page commands, declared by each subsystem in one list of its own and gathered into one table.
// A declaration names the command (exact, case-sensitive, 8 to 16 bytes), its typed arguments, whether
// it declares the application state as an argument of its own, and where it runs (the event loop, or
// the blocking pool for work that waits on something outside). The table decodes the arguments once,
// in a fixed order (the application, then `state`, then the keyed arguments in their declared order,
// stopping at the first failure), runs the handler and settles the call's Reply, now or later, exactly
// once. A command that declares `state`, or whose handler needs it, is refused with the state text until
// the state is managed; the others run without it.
//
//   command<std::string>("write_log", {"line"}, [](CommandContext& c, const std::string& line) {...})
//
// A handler returns nothing (the reply is null), a JSON value, a CommandResult, or ReplyLater after
// taking `c.reply` to settle it when its work is done.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/command_args.hpp"
#include "base/result.hpp"
#include "platform/pages.hpp"

namespace wimbler {

inline constexpr std::size_t kCommandMinLength = 8;
inline constexpr std::size_t kCommandMaxLength = 16;

// A reply value, or the rejection text the page receives as a plain string.
using CommandResult = Result<nlohmann::json>;

enum class CommandThread { EventLoop, BlockingPool };

struct CommandContext {
  App& app;
  AppState* state;  // never null for a command that declares or needs the state
  platform::Reply reply;
};

// Returned by a handler that keeps the reply to settle it later.
struct ReplyLater {};

// A bound call: the decoded arguments with the handler, ready to run.
using CommandRun = std::function<void(CommandContext&)>;

// A keyed argument as the page sends it: its key and the protocol's name of its type.
struct CommandArg {
  std::string key;
  std::string type;
  bool operator==(const CommandArg&) const = default;
};

struct CommandSpec {
  std::string name;
  std::vector<CommandArg> args;  // in decoding order
  bool declares_state = false;  // `state` is an argument of its own, decoded before the keyed ones
  bool needs_state = false;     // the handler reaches the state through the application
  CommandThread thread = CommandThread::EventLoop;
  std::function<Result<CommandRun>(const nlohmann::json& args)> bind;

  CommandSpec&& with_state() && {
    declares_state = true;
    needs_state = true;
    return std::move(*this);
  }
  CommandSpec&& needing_state() && {
    needs_state = true;
    return std::move(*this);
  }
  CommandSpec&& on_blocking_pool() && {
    thread = CommandThread::BlockingPool;
    return std::move(*this);
  }
};

using CommandList = std::vector<CommandSpec>;

class CommandTable {
 public:
  // Adds a subsystem's commands, whose failures are logged as "{subsystem}: failed: ...". Throws
  // std::invalid_argument for a name outside 8..16 bytes or one already taken.
  void add(const std::string& subsystem, CommandList commands);

  // A known name: decodes, runs (or hands to the blocking pool) and settles the reply; true. An
  // unknown name: false, and the reply is left to the caller. With no application yet every known
  // command is refused with the state text.
  bool dispatch(App* app, const platform::CommandCall& call, platform::Reply reply) const;

  bool contains(std::string_view name) const { return find(name) != nullptr; }
  std::vector<std::string> names() const;
  // The declaration of a known name, null for any other.
  const CommandSpec* spec(std::string_view name) const;

 private:
  struct Entry {
    CommandSpec spec;
    std::string subsystem;
  };
  const Entry* find(std::string_view name) const;

  std::array<std::vector<Entry>, kCommandMaxLength - kCommandMinLength + 1> by_length_;
};

namespace command_detail {

template <class... A, std::size_t... I>
Result<std::tuple<A...>> decode_all(const nlohmann::json& args, const std::array<const char*, sizeof...(A)>& keys,
                                    std::string_view command, std::index_sequence<I...>) {
  (void)args;
  (void)keys;
  (void)command;
  std::tuple<std::optional<A>...> parts;
  std::string error;
  bool ok = true;
  (
      [&] {
        if (!ok) return;
        auto value = decode_arg<A>(args, keys[I], command);
        if (!value) {
          ok = false;
          error = value.error();
          return;
        }
        std::get<I>(parts) = std::move(*value);
      }(),
      ...);
  if (!ok) return fail(std::move(error));
  return std::tuple<A...>{std::move(*std::get<I>(parts))...};
}

template <class R>
void settle_with(const platform::Reply& reply, R&& result) {
  using T = std::decay_t<R>;
  if constexpr (std::is_same_v<T, CommandResult>) {
    if (result.ok()) {
      reply.resolve(platform::PageValue(result.value()));
    } else {
      reply.reject(result.error());
    }
  } else if constexpr (std::is_same_v<T, platform::PageValue>) {
    reply.resolve(std::forward<R>(result));
  } else {
    reply.resolve(nlohmann::json(std::forward<R>(result)));
  }
}

}  // namespace command_detail

// Declares a command with arguments of types A..., read from the keys given, in order.
template <class... A, class F>
CommandSpec command(std::string name, std::array<const char*, sizeof...(A)> keys, F handler) {
  CommandSpec spec;
  spec.name = name;
  for (std::size_t i = 0; i < keys.size(); ++i) spec.args.push_back({keys[i], std::string(arg_type_names<A...>()[i])});
  spec.bind = [name, keys, handler = std::move(handler)](const nlohmann::json& args) -> Result<CommandRun> {
    auto values = command_detail::decode_all<A...>(args, keys, name, std::index_sequence_for<A...>{});
    if (!values) return fail(values.error());
    return CommandRun([handler, values = std::move(*values)](CommandContext& c) {
      using R = std::invoke_result_t<const F&, CommandContext&, const A&...>;
      auto call = [&] {
        return std::apply([&](const A&... a) { return handler(c, a...); }, values);
      };
      if constexpr (std::is_void_v<R>) {
        call();
        c.reply.resolve(nullptr);
      } else if constexpr (std::is_same_v<R, ReplyLater>) {
        (void)call();
      } else {
        command_detail::settle_with(c.reply, call());
      }
    });
  };
  return spec;
}

}  // namespace wimbler
