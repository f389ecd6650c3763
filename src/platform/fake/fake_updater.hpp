#pragma once
// A scripted updater for tests: what check() and install() answer, what they were asked, and an
// optional hook that runs inside install() (while that install is under way).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/updater.hpp"

namespace wimbler::fake {

class FakeUpdater {
 public:
  // The factory error; none: updaters are built.
  std::optional<std::string> init_error;
  // The answer of every check.
  Result<std::optional<platform::UpdateOffer>> check_result{std::optional<platform::UpdateOffer>{}};
  // The answer of every install.
  Status install_result{};
  std::function<void(const platform::UpdateOffer&)> during_install;

  int built = 0;
  int checks = 0;
  std::vector<std::string> installs;  // the versions install() was given, in order

  // Offers a version from now on.
  void offer(const std::string& version) {
    check_result = std::optional<platform::UpdateOffer>{
        platform::UpdateOffer{version, "https://updates.example.invalid/wimbler-" + version, 1000, "sig"}};
  }

  platform::UpdaterFactory factory() {
    return [this]() -> Result<std::unique_ptr<platform::Updater>> {
      if (init_error) return fail(*init_error);
      ++built;
      return std::unique_ptr<platform::Updater>(std::make_unique<Handle>(*this));
    };
  }

 private:
  class Handle final : public platform::Updater {
   public:
    explicit Handle(FakeUpdater& owner) : owner_(owner) {}
    Result<std::optional<platform::UpdateOffer>> check() override {
      ++owner_.checks;
      return owner_.check_result;
    }
    Status install(const platform::UpdateOffer& offer) override {
      owner_.installs.push_back(offer.version);
      if (owner_.during_install) owner_.during_install(offer);
      return owner_.install_result;
    }

   private:
    FakeUpdater& owner_;
  };
};

}  // namespace wimbler::fake
