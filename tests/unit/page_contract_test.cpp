// The contract between the pages and the native side, read from both sides' code: every command a
// page calls is in the program's table, and every order type the native side sends is handled by the
// pet page.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "root/composition.hpp"
#include "support/temp_dir.hpp"

namespace wimbler {
namespace {

namespace fs = std::filesystem;

const fs::path kRoot = WIMBLER_SOURCE_ROOT;

// Every first capture of `pattern` in the files under `folder` whose names end in one of `endings`.
std::set<std::string> captures(const fs::path& folder, std::initializer_list<const char*> endings,
                               const std::regex& pattern) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    bool wanted = false;
    for (const char* e : endings) wanted = wanted || name.ends_with(e);
    if (!wanted) continue;
    const std::string text = test::read_file(entry.path());
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) out.insert((*it)[1]);
  }
  return out;
}

TEST(PageContract, EveryCommandThePagesCallIsDeclared) {
  // Direct calls and the pages' small wrappers (invoke, quietly) take the name as a literal.
  const auto called = captures(kRoot / "ui", {".js", ".html"},
                               std::regex(R"re((?:invoke|quietly)\(\s*['"]([a-z_]+)['"])re"));
  ASSERT_GE(called.size(), 10u) << "the pages' calls were not found";
  const CommandTable table = program_commands();
  for (const std::string& name : called) EXPECT_TRUE(table.contains(name)) << name;
}

TEST(PageContract, EveryOrderTheNativeSideSendsIsHandledByThePetPage) {
  auto sent = captures(kRoot / "src", {".cpp"}, std::regex(R"re(pet_order\(\s*"([A-Za-z-]+)"\s*\))re"));
  const auto typed = captures(kRoot / "src", {".cpp"}, std::regex(R"re(\{\s*"type",\s*"([A-Za-z-]+)"\s*\})re"));
  sent.insert(typed.begin(), typed.end());
  ASSERT_GE(sent.size(), 10u) << "the native orders were not found";
  const auto handled = captures(kRoot / "ui" / "dog", {".js"}, std::regex(R"(case\s+'([A-Za-z-]+)'\s*:)"));
  for (const std::string& type : sent) EXPECT_TRUE(handled.count(type)) << type;
}

TEST(PageContract, EveryEventThePetPageIsSentIsListenedTo) {
  const auto sent = captures(kRoot / "src", {".cpp"}, std::regex(R"re(send_to_pet_page\(\s*app,\s*"([a-z-]+)")re"));
  ASSERT_GE(sent.size(), 3u) << "the native events were not found";
  const auto heard = captures(kRoot / "ui" / "dog", {".js"}, std::regex(R"re(listen\(\s*'([a-z-]+)')re"));
  for (const std::string& event : sent) EXPECT_TRUE(heard.count(event)) << event;
}

}  // namespace
}  // namespace wimbler
