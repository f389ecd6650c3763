/*
 * Writes, removes and checks an XDG autostart desktop entry for a program. The path comes from
 * XDG_CONFIG_HOME or HOME, and enable() rejects line breaks, quotes each Exec argument, then
 * writes a temporary file and renames it over the entry.
 */
#include "platform/linux/autostart.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

namespace wimbler::linux_platform {
namespace {

// Quotes in two layers: first the Exec rules (a backslash before each quote, backquote, dollar and
// backslash, and a doubled percent sign), then every backslash of the whole string doubled; a$b
// becomes "a\\$b", quotes included.
std::string quote_argument(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    // A percent sign starts a field code in Exec, so a literal one is written as two.
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  // The value as a whole is a desktop entry string, whose own escape is the backslash.
  std::string escaped;
  for (char c : out) {
    if (c == '\\') escaped += "\\\\";
    else escaped += c;
  }
  return escaped;
}

// Each key of the entry is one line, so a break would end the value early and begin another line.
bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

XdgAutostart::XdgAutostart(std::string identifier, std::string name, std::string program,
                           std::vector<std::string> args)
    : identifier_(std::move(identifier)), name_(std::move(name)), program_(std::move(program)),
      args_(std::move(args)) {}

std::string XdgAutostart::exec_line(const std::string& program, const std::vector<std::string>& args) {
  std::string line = quote_argument(program);
  for (const auto& a : args) line += " " + quote_argument(a);
  return line;
}

Result<std::filesystem::path> XdgAutostart::entry_path() const {
  std::filesystem::path base;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute value counts; a relative or empty one falls back to HOME/.config.
  if (config && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return fail("neither XDG_CONFIG_HOME nor HOME is set");
    base = std::filesystem::path(home) / ".config";
  }
  return base / "autostart" / (identifier_ + ".desktop");
}

Status XdgAutostart::enable() {
  auto path = entry_path();
  if (!path) return fail(path.error());
  if (program_.empty()) return fail("the program's path is unknown");
  if (has_line_break(program_) || has_line_break(name_)) return fail("the program's path holds a line break");
  for (const auto& a : args_) {
    if (has_line_break(a)) return fail("an argument holds a line break");
  }
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return fail(fmt::format("cannot create {}: {}", path->parent_path().string(), ec.message()));
  const std::string text = fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nExec={}\nTerminal=false\nNoDisplay=true\n"
      "X-GNOME-Autostart-enabled=true\n",
      name_, exec_line(program_, args_));
  // Writing beside the entry and renaming it keeps a half-written entry from being read at login;
  // a failed rename removes the temporary file.
  const auto tmp = path->string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) return fail(fmt::format("cannot write {}", tmp));
  }
  ::chmod(tmp.c_str(), 0644);
  std::filesystem::rename(tmp, *path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return fail(fmt::format("cannot write {}", path->string()));
  }
  return {};
}

Status XdgAutostart::disable() {
  auto path = entry_path();
  if (!path) return fail(path.error());
  std::error_code ec;
  // Removing an entry that does not exist reports no error, so disable() succeeds when already
  // off.
  std::filesystem::remove(*path, ec);
  if (ec) return fail(fmt::format("cannot remove {}: {}", path->string(), ec.message()));
  return {};
}

Result<bool> XdgAutostart::is_enabled() const {
  auto path = entry_path();
  if (!path) return fail(path.error());
  std::error_code ec;
  const bool present = std::filesystem::is_regular_file(*path, ec);
  // A missing file or directory means disabled, not a failure; any other error is reported.
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(ec.message());
  return present;
}

}  // namespace wimbler::linux_platform
