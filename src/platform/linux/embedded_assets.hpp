#pragma once
// The front end compiled into the executable, as a platform::Assets. Stored entries are served in
// place; compressed ones are inflated on first use and kept.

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

 private:
  platform::AssetTable table_;
  std::map<std::string, std::size_t, std::less<>> index_;
  mutable std::mutex mutex_;
  mutable std::map<std::size_t, std::shared_ptr<const std::string>> inflated_;
};

}  // namespace wimbler::linux_platform
