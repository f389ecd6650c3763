// The tray menu built on the fake platform: rows, texts, flags, refresh and clicks.

#include <gtest/gtest.h>

#include "platform/fake/fake_framework.hpp"
#include "root/composition.hpp"
#include "shell/tray.hpp"
#include "state/settings_store.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace wimbler {
namespace {

using platform::MenuItem;

// describe flattens an item into one comparable string. Separators become ---, and submenus list
// their children recursively in brackets. Disabled items get (off), and check items append [x] or
// [ ]. Plain items, and any kind the switch does not name, take the final return.
std::string describe(const MenuItem& item) {
  switch (item.kind) {
    case MenuItem::Kind::Separator: return "---";
    case MenuItem::Kind::Submenu: {
      std::string out = "[" + item.text + ":";
      for (const MenuItem& sub : item.items) out += " " + describe(sub);
      return out + "]";
    }
    case MenuItem::Kind::Check:
      return item.id + "=" + item.text + (item.enabled ? "" : " (off)") + (item.checked ? " [x]" : " [ ]");
    case MenuItem::Kind::Plain: break;
  }
  return item.id + "=" + item.text + (item.enabled ? "" : " (off)");
}

class TrayMenu : public test::FakeAppTest {
 protected:
  // Each test starts from default settings: dog, medium size and automatic updates checked, launch
  // at login unchecked.
  TrayMenu() { manage(Settings::defaults()); }
  AppState& state() { return *managed.app_state(); }
  // rows() rebuilds the menu from current state on each call, so changes made between calls show
  // in the next list.
  std::vector<std::string> rows() {
    auto menu = build_tray_menu(app);
    EXPECT_TRUE(menu.ok());
    std::vector<std::string> out;
    for (const MenuItem& item : *menu) out.push_back(describe(item));
    return out;
  }
};

TEST_F(TrayMenu, EighteenRowsOfAFreshInstallation) {
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "status=Idle \u2014 no supported browser is running (off)",
                        "pets=Petted 0 times (off)",
                        "call=Call the puppy",
                        "---",
                        "next=No reminders set (off)",
                        "reminders=Reminders\u2026",
                        "guard=Site Guard settings\u2026",
                        "---",
                        "[Pet: pet_dog=Puppy \U0001F436 [x] pet_cat=Cat \U0001F431 [ ] pet_bird=Pelican \U0001F426 [ ]]",
                        "[Size: size_s=Small [ ] size_m=Medium [x] size_l=Large [ ] size_xl=Giant [ ]]",
                        "login=Launch at login [ ]",
                        "---",
                        "update=Check for Updates\u2026",
                        "autoupdate=Update automatically [x]",
                        "version=Lumo Kest 1.4.0 (off)",
                        "---",
                        "about=About Lumo Kest",
                        "quit=Quit Lumo Kest",
                    }));
}

TEST_F(TrayMenu, RowsFollowTheStateTheyShow) {
  {
    // Settings and runtime sit behind separate mutexes, and each is changed under its own lock.
    std::lock_guard lock(state().settings_mutex);
    state().settings.pet_count = 1;
    state().settings.pet = "unicorn";
    state().settings.size_factor = 0.355;
    state().settings.auto_update = false;
  }
  {
    std::lock_guard lock(state().runtime_mutex);
    state().runtime.phase = Phase::Sleep;
    state().runtime.update_available = "1.5.0";
    state().runtime.pending_alarm = PendingAlarm{{"youtube.com"}, 300, false};
  }
  fake.autostart.enabled = true;
  // The indexes follow the eighteen-row layout: 1 pet count, 2 call, 8 pet submenu, 9 size
  // submenu, 10 login, 12 update, 13 automatic update.
  const auto r = rows();
  EXPECT_EQ(r[1], "pets=Petted 1 times (off)");
  EXPECT_EQ(r[2], "call=Send for a walk");
  // With this state all three pet items are disabled, and the dog entry still carries the check.
  EXPECT_EQ(r[8], "[Pet: pet_dog=Puppy \U0001F436 (off) [x] pet_cat=Cat \U0001F431 (off) [ ] pet_bird=Pelican \U0001F426 (off) [ ]]");
  // A factor of 0.355 checks Small, while 0.37 below checks no size at all, so a size is checked
  // only when the factor lies close to it.
  EXPECT_EQ(r[9], "[Size: size_s=Small [x] size_m=Medium [ ] size_l=Large [ ] size_xl=Giant [ ]]");
  EXPECT_EQ(r[10], "login=Launch at login [x]");
  EXPECT_EQ(r[12], "update=Install version 1.5.0\u2026");
  EXPECT_EQ(r[13], "autoupdate=Update automatically [ ]");

  { std::lock_guard lock(state().settings_mutex); state().settings.size_factor = 0.37; }
  // A failing autostart query shows Launch at login unchecked rather than failing the menu build.
  fake.autostart.fail = "no autostart folder";
  const auto r2 = rows();
  EXPECT_EQ(r2[9], "[Size: size_s=Small [ ] size_m=Medium [ ] size_l=Large [ ] size_xl=Giant [ ]]");
  EXPECT_EQ(r2[10], "login=Launch at login [ ]");
}

TEST_F(TrayMenu, RefreshRebuildsAtOnceOnTheLoopAndPostsFromElsewhere) {
  platform::TraySpec spec;
  spec.id = "main";
  spec.title = "Lumo Kest";
  ASSERT_TRUE(fake.tray.create(spec).ok());
  // Off the loop, refresh_tray only posts the rebuild, so the title stays unchanged until the
  // posted task runs on the loop.
  fake.loop.on_loop = false;
  refresh_tray(app);
  EXPECT_EQ(fake.tray.icons["main"].title, "Lumo Kest");
  fake.loop.on_loop = true;
  fake.loop.run_posted();
  // The rebuilt title appends the status line, and the menu gets all 18 rows.
  EXPECT_EQ(fake.tray.icons["main"].title, "Lumo Kest \u2014 Idle \u2014 no supported browser is running");
  EXPECT_EQ(fake.tray.icons["main"].menu.size(), 18u);
}

TEST_F(TrayMenu, ClicksActOnTheirItems) {
  platform::TraySpec spec;
  spec.id = "main";
  ASSERT_TRUE(fake.tray.create(spec).ok());
  // Clicking autoupdate flips the default true to false in memory and writes it to settings.json
  // at once.
  on_tray_menu_event(app, "autoupdate");
  EXPECT_FALSE(settings_snapshot(state()).auto_update);
  EXPECT_NE(test::read_file(dir / "settings.json").find("\"auto_update\": false"), std::string::npos);
  // Each login click toggles autostart: the first turns it on, the second off.
  on_tray_menu_event(app, "login");
  EXPECT_TRUE(fake.autostart.enabled);
  on_tray_menu_event(app, "login");
  EXPECT_FALSE(fake.autostart.enabled);
  on_tray_menu_event(app, "about");
  EXPECT_EQ(fake.opener.opened.size(), 1u);
  // quit requests exit code 0 and writes a quit line to the log.
  on_tray_menu_event(app, "quit");
  EXPECT_EQ(fake.run.exit_requests, std::vector<int>{0});
  EXPECT_NE(test::read_file(dir / "wimbler.log").find(" | quit\n"), std::string::npos);
  // An unknown id must return normally; nothing is asserted after it.
  on_tray_menu_event(app, "no_such_item");
}

}  // namespace
}  // namespace wimbler
