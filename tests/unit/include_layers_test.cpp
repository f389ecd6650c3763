// The source folders meet only downwards: a subsystem includes the shared folders below it and the App
// handle, and nothing of another subsystem: the guard and the reminders reach the pet, and the pet the
// guard, through the handle's hooks and the pet orders it carries.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace wimbler {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(WIMBLER_SOURCE_ROOT) / "src";

// What each folder may include besides itself. app/ is the composition root: it sees everything.
const std::map<std::string, std::set<std::string>> kAllowed = {
    {"base", {}},
    {"platform", {"base"}},
    {"state", {"base"}},
    {"sites", {"base", "state"}},
    {"shell", {"base", "state", "sites", "platform", "app"}},
    {"pet", {"base", "state", "sites", "platform", "app"}},
    {"guard", {"base", "state", "sites", "platform", "app"}},
    {"reminders", {"base", "state", "platform", "app"}},
};

// The subsystems that may include app/ take only its handle and shared services, not run_app or setup.
const std::set<std::string> kAppHandle = {"app/app.hpp",         "app/command_table.hpp", "app/desktop.hpp",
                                          "app/usage_stats.hpp", "app/command_args.hpp",  "app/config.hpp",
                                          "app/pet_orders.hpp",  "app/pet_stance.hpp"};

std::vector<std::string> violations() {
  const std::regex include(R"re(#include "(([a-z_]+)/[^"]+)")re");
  std::vector<std::string> out;
  for (const auto& [folder, allowed] : kAllowed) {
    for (const auto& entry : fs::recursive_directory_iterator(kSource / folder)) {
      if (!entry.is_regular_file()) continue;
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".hpp") continue;
      const std::string text = test::read_file(entry.path());
      const std::string file = fs::relative(entry.path(), kSource).string();
      for (std::sregex_iterator it(text.begin(), text.end(), include), end; it != end; ++it) {
        const std::string header = (*it)[1];
        const std::string target = (*it)[2];
        if (target == folder) continue;
        const bool ok = allowed.contains(target) && (target != "app" || kAppHandle.contains(header));
        if (!ok) out.push_back(file + " includes " + header);
      }
    }
  }
  return out;
}

TEST(IncludeLayers, NoFolderIncludesAboveItselfOrAnotherSubsystemsInternals) {
  const std::vector<std::string> found = violations();
  std::string list;
  for (const std::string& v : found) list += "\n  " + v;
  EXPECT_TRUE(found.empty()) << "includes across the layers:" << list;
}

}  // namespace
}  // namespace wimbler
