/*
 * Finds the running executable's absolute path through /proc/self/exe, falling back to resolving
 * argv[0], keeps this start's arguments, and later re-executes that path with them.
 */
#include "platform/linux/installed_program.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace wimbler::linux_platform {

InstalledProgram read_installed_program(int argc, char** argv) {
  InstalledProgram program;
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n > 0) {
    program.path.assign(buffer, static_cast<std::size_t>(n));
    // The kernel appends this suffix to the link once the file was replaced or removed; trimming
    // it gives the path where the new file now sits.
    const std::string deleted = " (deleted)";
    if (program.path.size() > deleted.size() &&
        program.path.compare(program.path.size() - deleted.size(), deleted.size(), deleted) == 0) {
      program.path.resize(program.path.size() - deleted.size());
    }
  } else if (argc > 0 && argv[0]) {
    char* resolved = ::realpath(argv[0], nullptr);
    if (resolved) {
      program.path = resolved;
      std::free(resolved);
    }
  }
  for (int i = 0; i < argc; ++i) program.argv.emplace_back(argv[i] ? argv[i] : "");
  // With no arguments, the path becomes the program name, so execv still receives a first
  // argument.
  if (program.argv.empty()) program.argv.push_back(program.path);
  return program;
}

void exec_program(const InstalledProgram& program) {
  std::vector<char*> args;
  for (const auto& a : program.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(program.path.c_str(), args.data());
}

}  // namespace wimbler::linux_platform
