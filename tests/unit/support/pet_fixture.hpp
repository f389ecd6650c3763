#pragma once
// An application on the fake platform with a virtual clock, for the pet's handlers: the orders the pet
// page got, the log, and the settings file.

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "root/composition.hpp"
#include "base/random.hpp"
#include "platform/fake/fake_framework.hpp"
#include "platform/fake/manual_runtime.hpp"
#include "app/app.hpp"
#include "state/app_state.hpp"
#include "state/log.hpp"
#include "support/temp_dir.hpp"

namespace wimbler {
// A phase in a failed expectation: its name.
inline void PrintTo(const PetPhase& phase, std::ostream* out) { *out << '"' << phase.name() << '"'; }
}  // namespace wimbler

namespace wimbler::test {

class PetFixture : public ::testing::Test {
 protected:
  explicit PetFixture(std::int64_t start_unix_ms = 100'000) : runtime(start_unix_ms) {
    log.set_path(dir / "wimbler.log");
    Settings s = Settings::defaults();
    s.pet = "dog";
    s.pet_chosen = true;
    managed.manage(std::make_unique<AppState>(dir / "settings.json", s, "1.4.0", RuntimeState::initial(0)));
    connect_hooks(app);
  }

  AppState& state() { return *managed.app_state(); }
  RuntimeState& rt() { return state().runtime; }
  Settings& settings() { return state().settings; }
  std::int64_t now() const { return runtime.unix_seconds(); }

  // The types of the orders the pet page got, in order.
  std::vector<std::string> orders() const {
    std::vector<std::string> out;
    for (const auto& e : fake.pages.emitted) {
      if (e.window == "dog" && e.event == "wb") out.push_back(e.payload.at("type").get<std::string>());
    }
    return out;
  }
  // The last order of a type; fails the test when there is none.
  nlohmann::json order(const std::string& type) const {
    for (auto it = fake.pages.emitted.rbegin(); it != fake.pages.emitted.rend(); ++it) {
      if (it->event == "wb" && it->payload.at("type") == type) return it->payload;
    }
    ADD_FAILURE() << "no order " << type;
    return nullptr;
  }
  std::size_t events_named(const std::string& name) const {
    std::size_t n = 0;
    for (const auto& e : fake.pages.emitted) n += e.event == name ? 1 : 0;
    return n;
  }
  std::string log_text() const { return read_file(dir / "wimbler.log"); }
  std::size_t count_in_log(const std::string& needle) const {
    const std::string text = log_text();
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }
  std::size_t calls(const std::string& call) const {
    std::size_t n = 0;
    for (const auto& c : fake.windows.calls) n += c == call ? 1 : 0;
    return n;
  }

  TempDir dir;
  LogFile log;
  ManagedState managed;
  std::atomic<bool> approved{false};
  fake::FakeFramework fake;
  fake::ManualRuntime runtime;
  SeededRandom random{7};
  App app{fake.framework, managed, log, approved, runtime, random};
};

}  // namespace wimbler::test
