#include "platform/linux/x11_input.hpp"

#include <thread>

namespace wimbler::linux_platform {
namespace {

class X11Input final : public platform::Input {
 public:
  explicit X11Input(std::shared_ptr<X11Desktop> desktop) : desktop_(std::move(desktop)) {}

  bool bring_to_front(std::uint64_t native_window) override {
    return desktop_->activate(native_window, std::chrono::milliseconds(1000));
  }

  bool holds_focus(std::uint64_t native_window) override { return desktop_->has_focus(native_window); }

  Status send_key_chord(const std::vector<std::string>& keys, std::chrono::milliseconds gap) override {
    std::vector<std::string> pressed;
    Status outcome;
    for (const std::string& key : keys) {
      auto sent = desktop_->key_event(key, true);
      if (!sent) {
        outcome = fail("pressing " + key + ": " + sent.error());
        break;
      }
      pressed.push_back(key);
      std::this_thread::sleep_for(gap);
    }
    // Every key that went down comes up again, also after a failure.
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
      auto sent = desktop_->key_event(*it, false);
      if (!sent && outcome.ok()) outcome = fail("releasing " + *it + ": " + sent.error());
      std::this_thread::sleep_for(gap);
    }
    return outcome;
  }

  void give_back_keys() override { desktop_->give_back_keys(); }

  std::vector<platform::ScreenWindow> screen_windows() override { return desktop_->client_windows(); }

 private:
  std::shared_ptr<X11Desktop> desktop_;
};

}  // namespace

std::unique_ptr<platform::Input> make_x11_input(std::shared_ptr<X11Desktop> desktop) {
  return std::make_unique<X11Input>(std::move(desktop));
}

}  // namespace wimbler::linux_platform
