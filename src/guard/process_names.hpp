#pragma once
// Image names of processes ("chromium", "firefox-esr"), cached for the life of the program.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/input.hpp"

namespace wimbler {

// The process-wide cache from process id to image name. It is emptied completely when an
// insertion finds more than 512 entries; failed reads are not stored; an entry is never
// refreshed (a reused id keeps its old name until the next emptying).
class ProcessNameCache {
 public:
  static constexpr std::size_t kMaxEntries = 512;

  std::optional<std::string> find(std::uint32_t pid) const;
  void insert(std::uint32_t pid, std::string name);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, std::string> names_;
};

// The lowercase file name of a process's image, without the folder; a trailing "-bin" or
// "-browser" is dropped ("vivaldi-bin" is "vivaldi"). None when the process cannot be read. The
// cache's lock is never held while the process is read.
std::optional<std::string> process_image_name(ProcessNameCache& cache, platform::Processes& processes,
                                              std::uint32_t pid);

// The image name read from a full path, by the rule above.
std::string image_name_from_path(std::string_view path);

}  // namespace wimbler
