#pragma once
// Where the running program is installed, read once at start-up: an update replaces that file, and a
// restart starts the file at that path (not the replaced image this process runs from).

#include <string>
#include <vector>

namespace wimbler::linux_platform {

struct InstalledProgram {
  std::string path;               // absolute path of the executable
  std::vector<std::string> argv;  // the arguments of this start, program name first
};

InstalledProgram read_installed_program(int argc, char** argv);

// Replaces this process with a fresh start of the program; returns only on failure.
void exec_program(const InstalledProgram& program);

}  // namespace wimbler::linux_platform
