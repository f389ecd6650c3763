/*
 * Loops write until every byte is out, skipping past partial writes and retrying interrupted
 * calls.
 */
#include "base/fd_io.hpp"

#include <unistd.h>

#include <cerrno>

namespace wimbler {

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace wimbler
