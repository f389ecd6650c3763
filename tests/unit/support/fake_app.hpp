#pragma once
// An application handle on the fake platform, with its own folder for the log and the settings file.

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "root/composition.hpp"
#include "base/random.hpp"
#include "platform/fake/fake_framework.hpp"
#include "platform/fake/manual_runtime.hpp"
#include "app/app.hpp"
#include "state/app_state.hpp"
#include "state/log.hpp"
#include "support/temp_dir.hpp"

namespace wimbler::test {

class FakeAppTest : public ::testing::Test {
 protected:
  FakeAppTest() {
    log.set_path(dir / "wimbler.log");
    connect_hooks(app);
  }

  // Registers a state holding these settings.
  void manage(Settings settings) {
    managed.manage(std::make_unique<AppState>(dir / "settings.json", std::move(settings), "1.4.0",
                                              RuntimeState::initial(0)));
  }
  std::string log_text() const { return read_file(dir / "wimbler.log"); }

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
