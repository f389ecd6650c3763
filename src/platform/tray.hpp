#pragma once
// The tray icon and its menu. The menu is a model rebuilt and replaced as a whole; clicks on its items
// reach one handler on the event-loop thread with the item's id.

#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace wimbler::platform {

struct MenuItem {
  enum class Kind { Plain, Check, Submenu, Separator };
  Kind kind = Kind::Plain;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::vector<MenuItem> items;  // Submenu only

  static MenuItem plain(std::string id, std::string text, bool enabled = true) {
    return {Kind::Plain, std::move(id), std::move(text), enabled, false, {}};
  }
  static MenuItem check(std::string id, std::string text, bool enabled, bool checked) {
    return {Kind::Check, std::move(id), std::move(text), enabled, checked, {}};
  }
  static MenuItem submenu(std::string text, std::vector<MenuItem> items) {
    return {Kind::Submenu, {}, std::move(text), true, false, std::move(items)};
  }
  static MenuItem separator() { return {Kind::Separator, {}, {}, true, false, {}}; }
};

using Menu = std::vector<MenuItem>;
using MenuEventHandler = std::function<void(const std::string& item_id)>;

struct TraySpec {
  std::string id;
  std::string icon_png;  // PNG bytes of the icon; empty: a generic application icon
  std::string title;     // shown as the tooltip where the tray host has one
  Menu menu;
  MenuEventHandler on_menu_event;
};

// Event-loop thread only.
class Tray {
 public:
  virtual ~Tray() = default;
  virtual Status create(TraySpec spec) = 0;
  virtual bool exists(const std::string& id) const = 0;
  virtual Status set_menu(const std::string& id, const Menu& menu) = 0;
  virtual Status set_title(const std::string& id, const std::string& title) = 0;
};

}  // namespace wimbler::platform
