// Any JSON as the arguments of any registered command, through the program's real command table on
// the fake platform with a fresh state per input: a call must be settled (now or after the work it
// queued), never crash, and never leave the settings in a state that does not write and read back.
//
// Input: the command's name, a line feed, and the JSON text of its arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "root/composition.hpp"
#include "base/random.hpp"
#include "platform/fake/fake_framework.hpp"
#include "platform/fake/manual_runtime.hpp"
#include "state/app_state.hpp"
#include "state/log.hpp"
#include "state/settings_json.hpp"
#include "state/settings_store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wimbler;

struct Fixture {
  Fixture() : table(program_commands()) {
    std::string pattern = (fs::temp_directory_path() / "wimbler-fuzz-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    log.set_path(folder / "wimbler.log");
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  CommandTable table;
  fs::path folder;
  LogFile log;
};

class ZeroClock final : public Clock {
 public:
  std::int64_t unix_ms() const override { return 1'700'000'000'000; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\n');
  if (cut == std::string_view::npos) return 0;
  const std::string name(input.substr(0, cut));
  if (!fixture.table.contains(name)) return 0;
  const std::string_view text = input.substr(cut + 1);
  nlohmann::json args = nlohmann::json::parse(text, nullptr, false);
  if (args.is_discarded()) return 0;

  // Written by the commands that save: a fresh file for every input.
  std::error_code ec;
  fs::remove(fixture.folder / "settings.json", ec);

  fake::FakeFramework fake;
  fake::ManualRuntime runtime;
  ManagedState managed;
  managed.manage(std::make_unique<AppState>(fixture.folder / "settings.json", Settings::defaults(runtime), "1.4.0",
                                            RuntimeState::initial(0)));
  std::atomic<bool> approved{false};
  SeededRandom random{7};
  App app{fake.framework, managed, fixture.log, approved, runtime, random};
  app.browsers.pause = [](std::chrono::milliseconds) {};
  connect_hooks(app);

  auto outcome = std::make_shared<std::optional<platform::CommandReply>>();
  {
    platform::Reply reply(name, [outcome](platform::CommandReply r) { *outcome = std::move(r); });
    invoke_command(fixture.table, &app, platform::CommandCall{"settings", name, std::move(args)}, std::move(reply));
  }
  // The work the call queued (the blocking pool, posted and short timed work), in virtual time.
  for (int i = 0; i < 4; ++i) {
    runtime.run_ready();
    fake.loop.run_posted();
  }
  (void)runtime.advance(std::chrono::seconds(5));
  fake.loop.run_posted();
  if (!*outcome) std::abort();

  static const ZeroClock clock;
  const Settings now = settings_snapshot(*app.state());
  auto again = settings_from_json_text(settings_to_json_text(now), clock);
  if (!again) std::abort();
  return 0;
}
