/*
 * Stores commands in buckets by name length, so a lookup compares only names of the same length.
 * add refuses names of a length outside the allowed range and names already present. dispatch runs
 * the matching entry with the given arguments.
 */
#include "shell/command_table.hpp"

#include "base/json_write.hpp"

namespace wimbler {

bool CommandTable::add(std::string name, CommandFn run) {
  // Refused names are reported with false, and the table is left unchanged.
  if (name.size() < kCommandMinLength || name.size() > kCommandMaxLength || contains(name)) return false;
  // A name of length kCommandMinLength goes to bucket 0, a name one character longer to bucket 1,
  // and so on.
  by_length_[name.size() - kCommandMinLength].push_back(Entry{std::move(name), std::move(run)});
  return true;
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  if (name.size() < kCommandMinLength || name.size() > kCommandMaxLength) return nullptr;
  for (const Entry& e : by_length_[name.size() - kCommandMinLength]) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// nullopt means no such command; otherwise the command's own result is returned.
std::optional<CommandResult> CommandTable::dispatch(std::string_view name, const nlohmann::json& args) const {
  const Entry* entry = find(name);
  if (entry == nullptr) return std::nullopt;
  return entry->run(args);
}

std::string respond_json(const nlohmann::json& reply) {
  std::string text;
  text.reserve(128);
  text += json_compact(reply);
  return text;
}

}  // namespace wimbler
