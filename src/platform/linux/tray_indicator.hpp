#pragma once
// The tray on Ayatana AppIndicator (StatusNotifierItem). The indicator has no tooltip: the title is
// used instead. With no session bus or no tray host it warns and goes on without an icon on screen.

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/linux/gtk_event_loop.hpp"
#include "platform/tray.hpp"

namespace wimbler::linux_platform {

class TrayIndicator final : public platform::Tray {
 public:
  // icon_folder: where icon images are written for the tray host to read; default_icon_png: the
  // picture of an icon whose spec brings none (empty: the desktop's generic application icon).
  TrayIndicator(GtkEventLoop& loop, std::filesystem::path icon_folder, std::string default_icon_png = {});
  ~TrayIndicator() override;

  Status create(platform::TraySpec spec) override;
  bool exists(const std::string& id) const override;
  Status set_menu(const std::string& id, const platform::Menu& menu) override;
  Status set_title(const std::string& id, const std::string& title) override;

  // For tests and tools: the menu as its widgets show it (labels unescaped again), and a click on one
  // of its items.
  Result<platform::Menu> installed_menu(const std::string& id) const;
  Status activate(const std::string& id, const std::string& item_id);
  Result<std::string> title(const std::string& id) const;

  void remove_all();

  struct Icon;

 private:
  GtkEventLoop& loop_;
  std::filesystem::path icon_folder_;
  std::string default_icon_png_;
  std::map<std::string, std::unique_ptr<Icon>> icons_;
};

}  // namespace wimbler::linux_platform
