// The auxiliary windows, the work area and the browser opener against the fake platform.

#include <gtest/gtest.h>

#include "platform/fake/fake_framework.hpp"
#include "app/desktop.hpp"
#include "shell/windows.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace wimbler {
namespace {

class ShellWindows : public test::FakeAppTest {};

TEST_F(ShellWindows, WorkAreaFallsBackToTheFirstMonitorThenToTheDefault) {
  // The work area is in logical units, the physical work rect divided by scale: y 64 / 2 = 32,
  // width 3840 / 2 = 1920, height 2016 / 2 = 1008.
  fake.screens.primary = platform::Monitor{{0, 0, 3840, 2160}, {0, 64, 3840, 2016}, 2.0};
  WorkArea a = work_area(app);
  EXPECT_DOUBLE_EQ(a.y, 32);
  EXPECT_DOUBLE_EQ(a.width, 1920);
  EXPECT_DOUBLE_EQ(a.height, 1008);
  EXPECT_DOUBLE_EQ(a.scale, 2);

  fake.screens.primary.reset();
  // With no primary monitor, the first monitor in the list is used (x 1920, height 728), not the
  // largest one.
  fake.screens.all = {platform::Monitor{{1920, 0, 1366, 768}, {1920, 0, 1366, 728}, 1.0},
                      platform::Monitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.0}};
  a = work_area(app);
  EXPECT_DOUBLE_EQ(a.x, 1920);
  EXPECT_DOUBLE_EQ(a.height, 728);

  fake.screens.all.clear();
  // With no monitors, the fallback is 1280 × 720 at the origin with scale 1.
  a = work_area(app);
  EXPECT_DOUBLE_EQ(a.x, 0);
  EXPECT_DOUBLE_EQ(a.y, 0);
  EXPECT_DOUBLE_EQ(a.width, 1280);
  EXPECT_DOUBLE_EQ(a.height, 720);
  EXPECT_DOUBLE_EQ(a.scale, 1);
}

TEST_F(ShellWindows, NewSettingsWindowIsCentredUnclampedOnTopAndFocused) {
  // Centred in the work area: x = 0 + (1280 − 560) / 2 = 360, and y = 40 + (600 − 720) / 2 = −20,
  // left off-screen on purpose.
  fake.screens.primary = platform::Monitor{{0, 0, 1280, 640}, {0, 40, 1280, 600}, 1.0};
  open_settings_window(app, "guard");
  ASSERT_TRUE(fake.windows.exists("settings"));
  const auto& w = fake.windows.windows.at("settings");
  EXPECT_EQ(w.spec.page, "settings.html");
  EXPECT_EQ(w.spec.title, "Wimbler");
  EXPECT_DOUBLE_EQ(w.spec.size.width, 560);
  EXPECT_DOUBLE_EQ(w.spec.size.height, 720);
  ASSERT_TRUE(w.spec.position);
  EXPECT_DOUBLE_EQ(w.spec.position->x, 360);
  EXPECT_DOUBLE_EQ(w.spec.position->y, -20) << "40 + (600 - 720) / 2: no clamping";
  EXPECT_FALSE(w.spec.resizable);
  EXPECT_FALSE(w.spec.minimizable);
  EXPECT_FALSE(w.spec.maximizable);
  EXPECT_TRUE(w.spec.always_on_top);
  EXPECT_FALSE(w.spec.skip_taskbar);
  EXPECT_TRUE(w.spec.decorations);
  // A new window is created and focused, then gets a "tab" event naming the requested tab.
  EXPECT_EQ(fake.windows.calls, (std::vector<std::string>{"create settings", "focus settings"}));
  ASSERT_EQ(fake.pages.emitted.size(), 1u);
  EXPECT_EQ(fake.pages.emitted[0].event, "tab");
  EXPECT_EQ(fake.pages.emitted[0].payload, "guard");
}

TEST_F(ShellWindows, ExistingWindowIsShownRestoredAndFocusedInPlace) {
  open_settings_window(app, "reminders");
  ASSERT_TRUE(fake.windows.hide("settings").ok());
  // The hidden window is moved first, to show that reopening leaves its position alone.
  ASSERT_TRUE(fake.windows.set_position("settings", {5, 6}).ok());
  fake.windows.calls.clear();
  open_settings_window(app, "guard");
  EXPECT_EQ(fake.windows.calls,
            (std::vector<std::string>{"show settings", "unminimize settings", "focus settings"}));
  EXPECT_DOUBLE_EQ(fake.windows.windows.at("settings").position.x, 5);
  EXPECT_EQ(fake.pages.emitted.back().payload, "guard");
}

TEST_F(ShellWindows, FailedWindowIsLoggedAndGetsNoEvent) {
  fake.windows.fail_create = "no display";
  open_settings_window(app, "guard");
  // A failed creation is logged, and no tab event is sent to a window that does not exist.
  EXPECT_TRUE(fake.pages.emitted.empty());
  EXPECT_NE(log_text().find("| window settings failed: no display\n"), std::string::npos);
}

TEST_F(ShellWindows, BrowserOpensOnlyWebAddresses) {
  // The scheme check ignores case, and the address is passed to the opener exactly as given.
  open_in_browser(app, "https://example.org/page?x=1");
  open_in_browser(app, "HTTP://example.org");
  EXPECT_EQ(fake.opener.opened, (std::vector<std::string>{"https://example.org/page?x=1", "HTTP://example.org"}));
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "https://", "http:example.org",
                          "mailto:a@b.c", "https://exa mple.org", "/etc/passwd", ""}) {
    open_in_browser(app, bad);
  }
  EXPECT_EQ(fake.opener.opened.size(), 2u) << "refused before the opener is asked";
  const std::string text = log_text();
  std::size_t lines = 0;
  // Counts every "open url failed" entry: one for each of the eight refused addresses.
  for (std::size_t p = text.find("open url failed: "); p != std::string::npos;
       p = text.find("open url failed: ", p + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 8u);
}

TEST_F(ShellWindows, OpenerFailureIsLogged) {
  // An error from the opener itself is logged with the opener's message.
  fake.opener.fail = "no default browser";
  open_in_browser(app, "https://example.org");
  EXPECT_NE(log_text().find("open url failed: no default browser"), std::string::npos);
}

TEST_F(ShellWindows, QuitAsksTheFrameworkToExitWithCodeZero) {
  // Quitting asks the framework to exit with code 0 and does nothing more.
  quit_app(app);
  EXPECT_EQ(fake.run.exit_requests, (std::vector<int>{0}));
}

}  // namespace
}  // namespace wimbler

#include "support/commands.hpp"

namespace wimbler {
namespace {

TEST_F(ShellWindows, OpenSettingsCommandOpensTheTabAndUnknownNamesAreNotFound) {
  const CommandTable table = program_commands();
  // Calls the program's real command table on behalf of the settings window.
  auto call = [&](const std::string& name, nlohmann::json args) {
    return test::invoke_now(table, &app, name, std::move(args), "settings");
  };
  auto reply = call("open_settings", {{"tab", "health"}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  // A successful open_settings replies null and sends the tab name to the page.
  EXPECT_TRUE(reply->is_null());
  EXPECT_EQ(fake.pages.emitted.back().payload, "health");

  reply = call("open_settings", nlohmann::json::object());
  ASSERT_FALSE(reply.ok());
  // A missing key is reported with the command and key names; command lookup is case-sensitive.
  EXPECT_EQ(reply.error(),
            "invalid args `tab` for command `open_settings`: command open_settings missing required key tab");
  reply = call("Open_settings", {{"tab", "x"}});
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "Command Open_settings not found");
}

}  // namespace
}  // namespace wimbler
