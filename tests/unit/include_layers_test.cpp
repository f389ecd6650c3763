// The source folders meet only downwards: a subsystem includes the shared folders below it and the App
// handle, and nothing of another subsystem: the guard and the reminders reach the pet, and the pet the
// guard, through the handle's hooks and the pet orders it carries. Only the composition sees them all.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace wimbler {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(WIMBLER_SOURCE_ROOT) / "src";

// Each folder's layer: a file includes its own folder and folders of lower layers only, so nothing
// includes a folder above its own and the subsystems (one layer) never include each other. root/, the
// composition, is the one folder that sees every subsystem.
const std::map<std::string, int> kLayer = {
    {"base", 0},  {"platform", 1}, {"state", 1},     {"sites", 2},     {"app", 3},
    {"shell", 4}, {"pet", 4},      {"guard", 4},     {"reminders", 4}, {"root", 5},
};

TEST(IncludeLayers, EveryFolderHasALayer) {
  for (const auto& entry : fs::directory_iterator(kSource)) {
    if (!entry.is_directory()) continue;
    EXPECT_TRUE(kLayer.contains(entry.path().filename().string())) << entry.path().filename() << " has no layer";
  }
}

std::vector<std::string> violations() {
  const std::regex include(R"re(#include "(([a-z_]+)/[^"]+)")re");
  std::vector<std::string> out;
  for (const auto& [folder, layer] : kLayer) {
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
        const auto below = kLayer.find(target);
        const bool ok = below != kLayer.end() && below->second < layer;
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
