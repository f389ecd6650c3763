/*
 * Files each subsystem's command declarations into buckets by name length and routes page calls to
 * them. dispatch finds the entry, checks the application and the state, and binds the arguments.
 * It then runs the bound call inline or on the runtime's blocking pool, where run_command turns
 * any exception into a rejection and a log line.
 */
#include "app/command_table.hpp"

#include <stdexcept>

#include <fmt/format.h>

#include "platform/task.hpp"

namespace wimbler {
namespace {

// Runs a bound call; an exception rejects it and is logged under the subsystem's name.
void run_command(const CommandRun& run, CommandContext& context, const std::string& subsystem,
                 const std::string& name) {
  try {
    run(context);
  } catch (const std::exception& e) {
    // The page sees the command name and what(); the log line also carries the subsystem, as in
    // "settings: failed: ...".
    context.reply.reject(fmt::format("command {} failed: {}", name, e.what()));
    context.app.log.append(fmt::format("{}: failed: {}: {}", subsystem, name, e.what()));
  } catch (...) {
    context.reply.reject(fmt::format("command {} failed", name));
    context.app.log.append(fmt::format("{}: failed: {}", subsystem, name));
  }
}

}  // namespace

void CommandTable::add(const std::string& subsystem, CommandList commands) {
  for (CommandSpec& spec : commands) {
    const std::string& name = spec.name;
    // The bounds check comes first so that the bucket index name.size() - 8 stays within 0..8; for
    // example a 12-byte name lands in bucket 4.
    if (name.size() < kCommandMinLength || name.size() > kCommandMaxLength) {
      throw std::invalid_argument(
          fmt::format("command {} ({}): a name has {} to {} bytes", name, subsystem, kCommandMinLength, kCommandMaxLength));
    }
    if (const Entry* taken = find(name)) {
      throw std::invalid_argument(fmt::format("command {} ({}) is already declared by {}", name, subsystem, taken->subsystem));
    }
    if (!spec.bind) throw std::invalid_argument(fmt::format("command {} ({}) has no handler", name, subsystem));
    // The spec is moved in only after all checks pass, so a throw leaves the earlier commands of
    // the same list already added.
    by_length_[name.size() - kCommandMinLength].push_back(Entry{std::move(spec), subsystem});
  }
}

const CommandSpec* CommandTable::spec(std::string_view name) const {
  const Entry* e = find(name);
  return e == nullptr ? nullptr : &e->spec;
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  if (name.size() < kCommandMinLength || name.size() > kCommandMaxLength) return nullptr;
  for (const Entry& e : by_length_[name.size() - kCommandMinLength]) {
    if (e.spec.name == name) return &e;
  }
  return nullptr;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& group : by_length_) {
    for (const Entry& e : group) out.push_back(e.spec.name);
  }
  return out;
}

bool CommandTable::dispatch(App* app, const platform::CommandCall& call, platform::Reply reply) const {
  const Entry* entry = find(call.command);
  if (entry == nullptr) return false;
  const CommandSpec& spec = entry->spec;
  // A null app is rejected before binding, so argument errors are not reported until the
  // application exists.
  if (app == nullptr) {
    reply.reject(state_not_managed_text(spec.name));
    return true;
  }
  AppState* state = app->state();
  if (spec.needs_state && state == nullptr) {
    reply.reject(state_not_managed_text(spec.name));
    return true;
  }
  // Arguments are decoded here, on the calling thread, before any pool work is queued.
  auto run = spec.bind(call.args);
  if (!run) {
    reply.reject(run.error());
    return true;
  }
  if (spec.thread == CommandThread::EventLoop) {
    CommandContext context{*app, state, std::move(reply)};
    run_command(*run, context, entry->subsystem, spec.name);
    return true;
  }
  // app and state are captured as raw pointers, so both must outlive the queued work.
  app->runtime.spawn_blocking([app, state, reply = std::move(reply), run = std::move(*run),
                               subsystem = entry->subsystem, name = spec.name]() mutable {
    CommandContext context{*app, state, std::move(reply)};
    run_command(run, context, subsystem, name);
  });
  return true;
}

}  // namespace wimbler
