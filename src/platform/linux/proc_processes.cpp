/*
 * Finds the executable file of a process by reading its /proc/<pid>/exe link, behind the
 * platform::Processes interface that make_proc_processes() hands out.
 */
#include <unistd.h>

#include <array>
#include <string>

#include "platform/linux/proc_processes.hpp"

namespace wimbler::linux_platform {
namespace {

class ProcProcesses final : public platform::Processes {
 public:
  std::optional<std::string> image_path(std::uint32_t process_id) override {
    const std::string link = "/proc/" + std::to_string(process_id) + "/exe";
    std::array<char, 4096> buffer{};
    // readlink writes no NUL, hence the size less one; it fails with -1 for a gone or unreadable
    // process, which gives none.
    const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size() - 1);
    if (n <= 0) return std::nullopt;
    std::string path(buffer.data(), static_cast<std::size_t>(n));
    // A browser upgraded while it runs still runs its old, now deleted, image.
    constexpr std::string_view kDeleted = " (deleted)";
    // "/usr/bin/app (deleted)" becomes "/usr/bin/app".
    if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
      path.resize(path.size() - kDeleted.size());
    }
    return path;
  }
};

}  // namespace

std::unique_ptr<platform::Processes> make_proc_processes() { return std::make_unique<ProcProcesses>(); }

}  // namespace wimbler::linux_platform
