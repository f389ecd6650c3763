// The start-up sequence brings the pet on screen: its window exists once setup returns, with the
// picker order on a first launch and "start" once a pet was chosen.

#include <gtest/gtest.h>

#include "platform/fake/fake_framework.hpp"
#include "platform/fake/manual_runtime.hpp"
#include "root/composition.hpp"
#include "root/setup.hpp"
#include "support/temp_dir.hpp"

namespace wimbler {
namespace {

std::vector<std::string> launch_orders(const std::filesystem::path& data_home, bool* wanted = nullptr) {
  LogFile log;
  ManagedState managed;
  std::atomic<bool> approved{false};
  fake::FakeFramework fake;
  fake::ManualRuntime runtime;
  SeededRandom random{7};
  App app{fake.framework, managed, log, approved, runtime, random};
  connect_hooks(app);
  const EnvLookup env = [&](const std::string& name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME") return data_home.string();
    return std::nullopt;
  };
  EXPECT_TRUE(setup_app(app, env).ok());
  EXPECT_TRUE(fake.windows.exists("dog"));
  EXPECT_TRUE(managed.app_state()->runtime.runtime_started);
  if (wanted) *wanted = managed.app_state()->runtime.pet_wanted;
  std::vector<std::string> out;
  for (const auto& e : fake.pages.emitted) {
    if (e.event == "wb") out.push_back(e.payload.at("type").get<std::string>());
  }
  return out;
}

TEST(PetLaunch, SetupShowsThePetAndAsksForOneOnTheFirstRun) {
  test::TempDir dir;
  bool wanted = false;
  EXPECT_EQ(launch_orders(dir.path(), &wanted), std::vector<std::string>{"pick-pet"});
  EXPECT_TRUE(wanted);

  test::write_file(dir.path() / "com.varneth.wimbler" / "settings.json", R"({"pet": "cat", "pet_chosen": true})");
  EXPECT_EQ(launch_orders(dir.path()), std::vector<std::string>{"start"});
}

}  // namespace
}  // namespace wimbler
