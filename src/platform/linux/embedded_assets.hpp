#pragma once
// The front end compiled into the executable, as a platform::Assets. Stored entries are served in
// place; compressed ones are inflated on first use and kept.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/assets.hpp"

namespace wimbler::linux_platform {

class EmbeddedAssets final : public platform::Assets {
 public:
  explicit EmbeddedAssets(platform::AssetTable table);
  std::optional<platform::Asset> find(std::string_view path) const override;

  // Gives the whole pages of the executable within `bytes` (served from a stored file) back to the
  // system: a file is read once, as the pages load, and read again from the executable should it be
  // asked for once more. Bytes that do not lie in the executable (an inflated copy) are left alone.
  void release(std::string_view bytes) const;

 private:
  platform::AssetTable table_;
  std::uintptr_t low_ = 0;  // where the stored bytes of the files lie
  std::uintptr_t high_ = 0;
  std::uintptr_t page_ = 0;
  std::map<std::string, std::size_t, std::less<>> index_;
  mutable std::mutex mutex_;
  mutable std::map<std::size_t, std::shared_ptr<const std::string>> inflated_;
};

}  // namespace wimbler::linux_platform
