/*
 * Maps process ids to image names. process_image_name asks the mutex-guarded cache first; on a
 * miss it reads the image path, cuts it down to a lowercase name and stores that. The lock is held
 * only inside each cache call, so two threads that miss the same id both read it, and the later
 * insert wins.
 */
#include "guard/process_names.hpp"

#include "base/lowercase.hpp"

namespace wimbler {

std::optional<std::string> ProcessNameCache::find(std::uint32_t pid) const {
  std::lock_guard lock(mutex_);
  auto it = names_.find(pid);
  if (it == names_.end()) return std::nullopt;
  return it->second;
}

void ProcessNameCache::insert(std::uint32_t pid, std::string name) {
  std::lock_guard lock(mutex_);
  // The clearing comes before the insert, so the map can reach 513 entries, and the next insert at
  // that size empties it and leaves one entry. Overwriting a pid that is already stored clears the
  // map too.
  if (names_.size() > kMaxEntries) names_.clear();
  names_[pid] = std::move(name);
}

std::size_t ProcessNameCache::size() const {
  std::lock_guard lock(mutex_);
  return names_.size();
}

std::string image_name_from_path(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::string name = to_lower(path);
  for (std::string_view suffix : {std::string_view("-bin"), std::string_view("-browser")}) {
    // Only one suffix is dropped, and a name equal to the suffix stays: "x-browser-bin" gives
    // "x-browser", and "-bin" stays "-bin".
    if (name.size() > suffix.size() && std::string_view(name).substr(name.size() - suffix.size()) == suffix) {
      name.resize(name.size() - suffix.size());
      break;
    }
  }
  return name;
}

std::optional<std::string> process_image_name(ProcessNameCache& cache, platform::Processes& processes,
                                              std::uint32_t pid) {
  if (auto known = cache.find(pid)) return known;
  auto path = processes.image_path(pid);
  // A failed read returns none and stores nothing, so the next call for that pid tries again.
  if (!path) return std::nullopt;
  std::string name = image_name_from_path(*path);
  cache.insert(pid, name);
  return name;
}

}  // namespace wimbler
