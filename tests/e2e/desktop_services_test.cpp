// Launch at login, the browser opener's refusals and the single-instance wire form, on the real
// Linux implementations (no display needed).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/autostart.hpp"
#include "platform/linux/gtk_event_loop.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/linux/url_opener.hpp"

namespace wimbler::linux_platform {
namespace {

// Points XDG_CONFIG_HOME at the config folder inside a fresh temporary folder for each test, so
// autostart entries land there, and restores the earlier value afterwards.
class TempConfig : public ::testing::Test {
 protected:
  TempConfig() {
    char pattern[] = "/tmp/wimbler-e2e-XXXXXX";
    root_ = mkdtemp(pattern);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // saved_ tells an unset variable from one set to an empty text, so the destructor can unset it
    // rather than leave it empty.
    if (old) saved_ = old;
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  ~TempConfig() override {
    if (saved_) setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    std::error_code ec;
    // The error_code form keeps the clean-up from throwing out of the destructor.
    std::filesystem::remove_all(root_, ec);
  }
  std::filesystem::path root_;
  std::optional<std::string> saved_;
};

TEST_F(TempConfig, AutostartEntryAppearsAndDisappears) {
  // The space in the program path makes the Exec line's quoting visible below.
  XdgAutostart autostart("com.varneth.wimbler", "Lumo Kest", "/opt/lumo kest/wimbler", {"--autostart"});
  const auto entry = root_ / "config" / "autostart" / "com.varneth.wimbler.desktop";
  // value_or(true) makes a missing answer fail this check as well as a true one.
  ASSERT_EQ(autostart.is_enabled().value_or(true), false);

  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_TRUE(autostart.is_enabled().value_or(false));
  std::ifstream in(entry);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[Desktop Entry]\nType=Application\nName=Lumo Kest\n"), std::string::npos);
  EXPECT_NE(text.str().find("\nExec=\"/opt/lumo kest/wimbler\" \"--autostart\"\n"), std::string::npos);
  // Only the others-write bit is checked; other permission bits may vary with the umask.
  EXPECT_EQ(std::filesystem::status(entry).permissions() & std::filesystem::perms::others_write,
            std::filesystem::perms::none);

  // enable on an existing entry must succeed, not report that it is already there.
  ASSERT_TRUE(autostart.enable().ok()) << "enabling twice rewrites the entry";
  ASSERT_TRUE(autostart.disable().ok());
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(autostart.is_enabled().value_or(true), false);
  EXPECT_TRUE(autostart.disable().ok()) << "disabling an absent entry is no error";
}

TEST(Autostart, ExecLineQuotesWhatTheDesktopEntryFormatReserves) {
  // The program path is quoted even when it holds nothing reserved.
  EXPECT_EQ(XdgAutostart::exec_line("/a/b", {}), "\"/a/b\"");
  // $ ` " \ are escaped inside the quotes, then every backslash once more for the string value;
  // % is doubled.
  EXPECT_EQ(XdgAutostart::exec_line("/x/$HOME`id`\"q\\100%", {"--autostart"}),
            "\"/x/\\\\$HOME\\\\`id\\\\`\\\\\"q\\\\\\\\100%%\" \"--autostart\"");
}

TEST_F(TempConfig, AutostartRefusesLineBreaks) {
  // A line feed in the program path would start a second Exec line; enable refuses it before even
  // creating the autostart folder.
  XdgAutostart autostart("com.varneth.wimbler", "Lumo Kest", "/a\nExec=/bin/evil", {});
  EXPECT_FALSE(autostart.enable().ok());
  EXPECT_FALSE(std::filesystem::exists(root_ / "config" / "autostart"));
}

TEST(UrlOpener, RefusesWhatIsNotAWebAddress) {
  GtkEventLoop loop;
  GioUrlOpener opener(loop);
  // Other schemes, a bare path, an address with no host and one with a space are all refused.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,x", "/etc/passwd",
                          "ftp://example.org/", "https://", "https://a b"}) {
    const Status opened = opener.open(url);
    EXPECT_FALSE(opened.ok()) << url;
  }
  EXPECT_EQ(opener.open("file:///etc/passwd").error(), "only http and https addresses are opened");
}

TEST(SingleInstanceWire, LaunchesRoundTripAndJunkIsRefused) {
  // An empty argument and non-ASCII text check that the round trip keeps empty entries and UTF-8
  // bytes.
  const platform::SecondLaunch launch{{"--autostart", "two words", "", "ünï"}, "/home/me"};
  auto back = decode_launch(encode_launch(launch));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->args, launch.args);
  EXPECT_EQ(back->cwd, launch.cwd);
  // Rejected inputs: empty text, plain text, a bare 14-byte string and the first 20 bytes of a
  // valid encoding.
  for (const std::string& junk : {std::string(), std::string("hello"), std::string("wimbler-launch", 14),
                                 encode_launch(launch).substr(0, 20)}) {
    EXPECT_FALSE(decode_launch(junk).ok());
  }
}

}  // namespace
}  // namespace wimbler::linux_platform
