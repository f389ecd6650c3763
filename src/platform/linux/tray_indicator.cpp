/*
 * Shows tray icons through libayatana-appindicator, each with a GTK menu built from a
 * platform::Menu model. Every public method runs its work on the GTK loop through loop_.call, so
 * icons_ and the widgets are touched only there. An Icon keeps its model beside the widgets built
 * from it. set_menu() edits those widgets in place when the new model has the same shape, else
 * builds and installs a new menu. Clicks reach on_menu_event through on_item_activate() on a later
 * idle turn; activate(), installed_menu() and title() let a caller drive and read back what the
 * indicator holds.
 */
#include "platform/linux/tray_indicator.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>

namespace wimbler::linux_platform {

// One icon. The menu callbacks receive a pointer to it, so it is held in icons_ by unique_ptr and
// never moves.
struct TrayIndicator::Icon {
  TrayIndicator* owner = nullptr;
  std::string id;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;  // owned through a reference we hold
  // The model the widgets were last built or updated from; set_menu() compares each new model with
  // it.
  platform::Menu model;
  platform::MenuEventHandler on_menu_event;
  std::string title;
};

namespace {

constexpr const char* kItemIdKey = "wimbler-item-id";

// Doubles each underscore, so "a_b" becomes "a__b"; unescape_label() undoes it.
std::string escape_label(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '_') out += "__";
    else out += c;
  }
  return out;
}

void on_item_activate(GtkMenuItem* item, gpointer data) {
  auto* icon = static_cast<TrayIndicator::Icon*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  // An item without an id (a separator or submenu head), or an icon without a handler, does
  // nothing.
  if (!id || !icon->on_menu_event) return;
  // Handled after the signal: the handler may replace the very menu this item belongs to.
  std::string item_id = id;
  // The handler and id are copied into a heap pair owned by the idle source; its destroy function
  // frees the pair after the one call.
  auto handler = icon->on_menu_event;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* call = static_cast<std::pair<platform::MenuEventHandler, std::string>*>(p);
        call->first(call->second);
        return G_SOURCE_REMOVE;
      },
      new std::pair<platform::MenuEventHandler, std::string>(std::move(handler), std::move(item_id)),
      [](gpointer p) { delete static_cast<std::pair<platform::MenuEventHandler, std::string>*>(p); });
}

// Builds the widgets for a model, recursing into submenus; the returned menu is floating, and the
// caller sinks it.
GtkWidget* build_menu(const platform::Menu& model, TrayIndicator::Icon* icon) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& entry : model) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
      case platform::MenuItem::Kind::Separator:
        item = gtk_separator_menu_item_new();
        break;
      case platform::MenuItem::Kind::Check:
        item = gtk_check_menu_item_new_with_label(escape_label(entry.text).c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
        break;
      case platform::MenuItem::Kind::Submenu:
        item = gtk_menu_item_new_with_label(escape_label(entry.text).c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(entry.items, icon));
        break;
      case platform::MenuItem::Kind::Plain:
        item = gtk_menu_item_new_with_label(escape_label(entry.text).c_str());
        break;
    }
    // Only plain and check items carry an id and an activate handler; a submenu head only opens
    // its submenu.
    if (entry.kind != platform::MenuItem::Kind::Separator &&
        entry.kind != platform::MenuItem::Kind::Submenu) {
      gtk_widget_set_sensitive(item, entry.enabled);
      // The id is a copy freed with the item; on_item_activate(), find_widget() and read_menu()
      // read it back.
      g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), icon);  // after set_active
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  return menu;
}

// The same rows: the same kinds and ids in the same order, submenus alike.
bool same_shape(const platform::Menu& a, const platform::Menu& b) {
  // Labels, marks and sensitivity are not compared, since only these can then be changed in place.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].id != b[i].id) return false;
    if (a[i].kind == platform::MenuItem::Kind::Submenu && !same_shape(a[i].items, b[i].items)) return false;
  }
  return true;
}

// Brings the widgets of a menu built from a model of the same shape to the new model: labels, marks
// and sensitivity change, the items (and so their ids on the bus) stay.
void update_menu(GtkWidget* menu, const platform::Menu& model, TrayIndicator::Icon* icon) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  std::size_t i = 0;
  // Walks widgets and model entries together; same_shape() has made sure they line up one to one.
  for (GList* l = children; l && i < model.size(); l = l->next, ++i) {
    const platform::MenuItem& entry = model[i];
    GtkWidget* item = GTK_WIDGET(l->data);
    if (entry.kind == platform::MenuItem::Kind::Separator) continue;
    const std::string label = escape_label(entry.text);
    // The label is compared in its escaped form, as the widget holds it.
    if (label != gtk_menu_item_get_label(GTK_MENU_ITEM(item))) {
      gtk_menu_item_set_label(GTK_MENU_ITEM(item), label.c_str());
    }
    if (entry.kind == platform::MenuItem::Kind::Submenu) {
      // A submenu head gets only its label; the items of its submenu are brought up to date in
      // turn.
      if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) update_menu(sub, entry.items, icon);
      continue;
    }
    if (gtk_widget_get_sensitive(item) != entry.enabled) gtk_widget_set_sensitive(item, entry.enabled);
    if (entry.kind == platform::MenuItem::Kind::Check &&
        gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) != entry.checked) {
      // Setting the mark activates the item: that is no click.
      g_signal_handlers_block_by_func(item, reinterpret_cast<gpointer>(on_item_activate), icon);
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
      g_signal_handlers_unblock_by_func(item, reinterpret_cast<gpointer>(on_item_activate), icon);
    }
  }
  g_list_free(children);
}

// Finds an id in the model, depth first; a submenu's own id never matches, only the ids of its
// items.
const platform::MenuItem* find_item(const platform::Menu& menu, const std::string& id) {
  for (const auto& item : menu) {
    if (item.kind == platform::MenuItem::Kind::Submenu) {
      if (const auto* found = find_item(item.items, id)) return found;
    } else if (item.kind != platform::MenuItem::Kind::Separator && item.id == id) {
      return &item;
    }
  }
  return nullptr;
}

// Searches the widgets by their stored id, depth first, stopping at the first match.
GtkMenuItem* find_widget(GtkWidget* menu, const std::string& id) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  GtkMenuItem* found = nullptr;
  for (GList* l = children; l && !found; l = l->next) {
    auto* item = GTK_MENU_ITEM(l->data);
    const char* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    // Submenu heads have no stored id, so they only lead down.
    if (item_id && id == item_id) {
      found = item;
    } else if (GtkWidget* sub = gtk_menu_item_get_submenu(item)) {
      found = find_widget(sub, id);
    }
  }
  g_list_free(children);
  return found;
}

std::string unescape_label(const char* label) {
  std::string out;
  // A null label reads as empty; each "__" gives one "_", so "a__b" gives "a_b".
  for (const char* p = label ? label : ""; *p; ++p) {
    out += *p;
    if (p[0] == '_' && p[1] == '_') ++p;
  }
  return out;
}

// Rebuilds a model from the widgets themselves, so it shows what the indicator holds rather than
// icon->model.
platform::Menu read_menu(GtkWidget* menu) {
  platform::Menu out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = children; l; l = l->next) {
    GtkWidget* widget = GTK_WIDGET(l->data);
    platform::MenuItem item;
    // A separator carries only its kind.
    if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
      item.kind = platform::MenuItem::Kind::Separator;
      out.push_back(item);
      continue;
    }
    auto* menu_item = GTK_MENU_ITEM(widget);
    item.text = unescape_label(gtk_menu_item_get_label(menu_item));
    item.enabled = gtk_widget_get_sensitive(widget);
    if (const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kItemIdKey))) item.id = id;
    // A submenu is tested before a check item, so an item with a submenu counts as a submenu; any
    // other item keeps MenuItem's own kind.
    if (GtkWidget* sub = gtk_menu_item_get_submenu(menu_item)) {
      item.kind = platform::MenuItem::Kind::Submenu;
      item.items = read_menu(sub);
    } else if (GTK_IS_CHECK_MENU_ITEM(widget)) {
      item.kind = platform::MenuItem::Kind::Check;
      item.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
    }
    out.push_back(std::move(item));
  }
  g_list_free(children);
  return out;
}

}  // namespace

TrayIndicator::TrayIndicator(GtkEventLoop& loop, std::filesystem::path icon_folder, std::string default_icon_png)
    : loop_(loop), icon_folder_(std::move(icon_folder)), default_icon_png_(std::move(default_icon_png)) {}

TrayIndicator::~TrayIndicator() { remove_all(); }

void TrayIndicator::remove_all() {
  // Each indicator is set passive before its reference goes, and the menu reference taken in
  // create() or set_menu() is dropped.
  for (auto& [id, icon] : icons_) {
    if (icon->indicator) {
      app_indicator_set_status(icon->indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(icon->indicator);
    }
    if (icon->menu) g_object_unref(icon->menu);
  }
  icons_.clear();
}

Status TrayIndicator::create(platform::TraySpec spec) {
  // Runs on the GTK loop and waits for the Status; spec is moved into the job.
  return loop_.call<Status>([this, spec = std::move(spec)]() mutable -> Status {
    // An empty or already used id fails before anything is created.
    if (spec.id.empty()) return fail("a tray icon needs an id");
    if (icons_.count(spec.id)) return fail(fmt::format("tray icon {} already exists", spec.id));
    std::string icon_name = "application-x-executable";
    std::string theme_path;
    // With no PNG of its own the icon uses the default one; with neither, the themed
    // "application-x-executable" icon is shown.
    if (spec.icon_png.empty()) spec.icon_png = default_icon_png_;
    if (!spec.icon_png.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(icon_folder_, ec);
      ::chmod(icon_folder_.c_str(), 0700);
      // The file is named after the id, so each icon has its own file, rewritten at each create().
      const std::string name = "wimbler-tray-" + spec.id;
      const auto file = icon_folder_ / (name + ".png");
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(spec.icon_png.data(), static_cast<std::streamsize>(spec.icon_png.size()));
      // The icon file is used only when fully written; else the themed name stays.
      if (out) {
        icon_name = name;
        theme_path = icon_folder_.string();
      }
    }
    auto icon = std::make_unique<Icon>();
    icon->owner = this;
    icon->id = spec.id;
    icon->on_menu_event = std::move(spec.on_menu_event);
    icon->indicator = app_indicator_new(spec.id.c_str(), icon_name.c_str(),
                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    // On failure the Icon is dropped before any menu is built.
    if (!icon->indicator) return fail("the tray icon could not be created");
    if (!theme_path.empty()) app_indicator_set_icon_theme_path(icon->indicator, theme_path.c_str());
    icon->title = spec.title;
    app_indicator_set_title(icon->indicator, spec.title.c_str());
    icon->model = spec.menu;
    icon->menu = build_menu(icon->model, icon.get());
    // Takes ownership of the floating menu; this is the reference that remove_all() or set_menu()
    // later drops.
    g_object_ref_sink(icon->menu);
    app_indicator_set_menu(icon->indicator, GTK_MENU(icon->menu));
    // The icon is shown only once its title and menu are in place.
    app_indicator_set_status(icon->indicator, APP_INDICATOR_STATUS_ACTIVE);
    icons_.emplace(spec.id, std::move(icon));
    return {};
  });
}

bool TrayIndicator::exists(const std::string& id) const {
  // A failed loop call counts as no icon.
  auto r = loop_.call<Result<bool>>([this, id]() -> Result<bool> { return icons_.count(id) != 0; });
  return r && *r;
}

Status TrayIndicator::set_menu(const std::string& id, const platform::Menu& menu) {
  return loop_.call<Status>([this, id, menu]() -> Status {
    const auto it = icons_.find(id);
    if (it == icons_.end()) return fail(fmt::format("tray icon {} not found", id));
    Icon& icon = *it->second;
    // Same shape: the widgets keep their identity and only labels, marks and sensitivity change.
    if (icon.menu && same_shape(icon.model, menu)) {
      update_menu(icon.menu, menu, &icon);
      icon.model = menu;
      return {};
    }
    // Otherwise a new menu is installed before the Icon's old reference is dropped.
    GtkWidget* fresh = build_menu(menu, &icon);
    g_object_ref_sink(fresh);
    app_indicator_set_menu(icon.indicator, GTK_MENU(fresh));
    if (icon.menu) g_object_unref(icon.menu);
    icon.menu = fresh;
    icon.model = menu;
    return {};
  });
}

Status TrayIndicator::set_title(const std::string& id, const std::string& title) {
  return loop_.call<Status>([this, id, title]() -> Status {
    const auto it = icons_.find(id);
    if (it == icons_.end()) return fail(fmt::format("tray icon {} not found", id));
    it->second->title = title;
    app_indicator_set_title(it->second->indicator, title.c_str());
    return {};
  });
}

Result<platform::Menu> TrayIndicator::installed_menu(const std::string& id) const {
  using R = Result<platform::Menu>;
  return loop_.call<R>([this, id]() -> R {
    const auto it = icons_.find(id);
    if (it == icons_.end()) return fail(fmt::format("tray icon {} not found", id));
    // Read from the indicator rather than the model, so it shows the installed widgets.
    GtkMenu* menu = app_indicator_get_menu(it->second->indicator);
    if (!menu) return fail("the tray icon has no menu");
    return read_menu(GTK_WIDGET(menu));
  });
}

Result<std::string> TrayIndicator::title(const std::string& id) const {
  using R = Result<std::string>;
  return loop_.call<R>([this, id]() -> R {
    const auto it = icons_.find(id);
    if (it == icons_.end()) return fail(fmt::format("tray icon {} not found", id));
    const char* t = app_indicator_get_title(it->second->indicator);
    // A null title reads as empty.
    return std::string(t ? t : "");
  });
}

Status TrayIndicator::activate(const std::string& id, const std::string& item_id) {
  return loop_.call<Status>([this, id, item_id]() -> Status {
    const auto it = icons_.find(id);
    if (it == icons_.end()) return fail(fmt::format("tray icon {} not found", id));
    GtkWidget* menu = GTK_WIDGET(app_indicator_get_menu(it->second->indicator));
    // The item must exist both in the model and as a widget, and be sensitive; a disabled item
    // fails rather than doing nothing.
    if (!menu || !find_item(it->second->model, item_id)) return fail(fmt::format("no menu item {}", item_id));
    GtkMenuItem* item = find_widget(menu, item_id);
    if (!item) return fail(fmt::format("no menu item {}", item_id));
    if (!gtk_widget_get_sensitive(GTK_WIDGET(item))) return fail(fmt::format("menu item {} is disabled", item_id));
    // Emits activate as a click would, so on_item_activate() queues the handler: it runs on a
    // later idle turn, after this returns.
    gtk_menu_item_activate(item);
    return {};
  });
}

}  // namespace wimbler::linux_platform
