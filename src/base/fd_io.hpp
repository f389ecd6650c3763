#pragma once
// Whole writes on POSIX file descriptors.

#include <cstddef>
#include <string_view>

namespace wimbler {

// Writes all of data, retrying short writes and interruptions. False on an error (errno tells).
bool write_all(int fd, std::string_view data);

}  // namespace wimbler
