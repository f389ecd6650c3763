#include "platform/linux/atspi_automation.hpp"

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <thread>
#include <unordered_map>

#include "platform/linux/browser_platform.hpp"
#include "platform/linux/proc_processes.hpp"
#include "platform/linux/serial_executor.hpp"
#include "platform/linux/x11_input.hpp"

namespace wimbler::linux_platform {
namespace {

using platform::ElementPtr;
using platform::WindowVisualState;
namespace ct = platform::control_type;

// A GError turned into an error text, freeing it.
Error take_error(GError* error, const char* what) {
  std::string text = what;
  if (error != nullptr) {
    text += ": ";
    text += error->message;
    g_error_free(error);
  }
  return Error{text};
}

std::string take_string(gchar* s) {
  std::string out = s != nullptr ? s : "";
  g_free(s);
  return out;
}

const char* path_of(AtspiAccessible* a) { return a->parent.path != nullptr ? a->parent.path : ""; }
const char* bus_of(AtspiAccessible* a) {
  return a->parent.app != nullptr && a->parent.app->bus_name != nullptr ? a->parent.app->bus_name : "";
}

int control_type_of(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_PUSH_BUTTON: return ct::kButton;
    case ATSPI_ROLE_CHECK_BOX: return 50002;
    case ATSPI_ROLE_COMBO_BOX: return ct::kComboBox;
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT: return ct::kEdit;
    case ATSPI_ROLE_LINK: return 50005;
    case ATSPI_ROLE_IMAGE: return 50006;
    case ATSPI_ROLE_LIST_ITEM: return 50007;
    case ATSPI_ROLE_LIST: return 50008;
    case ATSPI_ROLE_MENU: return 50009;
    case ATSPI_ROLE_MENU_BAR: return 50010;
    case ATSPI_ROLE_MENU_ITEM: return 50011;
    case ATSPI_ROLE_RADIO_BUTTON: return 50013;
    case ATSPI_ROLE_SCROLL_BAR: return 50014;
    case ATSPI_ROLE_SLIDER: return 50015;
    case ATSPI_ROLE_STATUS_BAR: return 50017;
    case ATSPI_ROLE_PAGE_TAB_LIST: return 50018;
    case ATSPI_ROLE_PAGE_TAB: return ct::kTabItem;
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_PARAGRAPH: return 50020;
    case ATSPI_ROLE_TOOL_BAR: return 50021;
    case ATSPI_ROLE_TREE: return 50023;
    case ATSPI_ROLE_TREE_ITEM: return 50024;
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME: return 50030;
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG: return 50032;
    case ATSPI_ROLE_TABLE: return 50036;
    case ATSPI_ROLE_SEPARATOR: return 50038;
    default: return 50033;  // pane
  }
}

std::optional<AtspiRole> role_for(int control_type) {
  switch (control_type) {
    case ct::kTabItem: return ATSPI_ROLE_PAGE_TAB;
    case ct::kEdit: return ATSPI_ROLE_ENTRY;
    case ct::kComboBox: return ATSPI_ROLE_COMBO_BOX;
    case ct::kButton: return ATSPI_ROLE_PUSH_BUTTON;
    default: return std::nullopt;
  }
}

struct Shared {
  explicit Shared(std::shared_ptr<X11Desktop> x) : x11(std::move(x)) {}
  std::shared_ptr<X11Desktop> x11;
  std::uint32_t own_pid = static_cast<std::uint32_t>(getpid());
  std::set<std::uint32_t> woken;  // executor thread only
  // An application's process never changes while its connection lasts (executor thread only).
  std::unordered_map<std::string, std::uint32_t> pids;

  Result<std::uint32_t> pid_of_app(AtspiAccessible* app) {
    const std::string bus = bus_of(app);
    if (auto it = pids.find(bus); it != pids.end()) return it->second;
    GError* err = nullptr;
    const guint pid = atspi_accessible_get_process_id(app, &err);
    if (err != nullptr) return take_error(err, "process id");
    if (pids.size() > 512) pids.clear();
    pids[bus] = static_cast<std::uint32_t>(pid);
    return static_cast<std::uint32_t>(pid);
  }

  // Whether an element lies inside a web document, by bus name and path (executor thread only).
  // Where an element lies does not change while it exists; as paths of gone elements may be given
  // to new ones, everything is forgotten once a minute.
  std::unordered_map<std::string, bool>& verdicts_for(const std::string& bus) {
    const auto now = std::chrono::steady_clock::now();
    if (now - verdicts_since > std::chrono::seconds(60) || verdict_count() > 20000) {
      verdicts.clear();
      verdicts_since = now;
    }
    return verdicts[bus];
  }
  std::size_t verdict_count() const {
    std::size_t n = 0;
    for (const auto& [bus, paths] : verdicts) n += paths.size();
    return n;
  }
  std::unordered_map<std::string, std::unordered_map<std::string, bool>> verdicts;
  std::chrono::steady_clock::time_point verdicts_since = std::chrono::steady_clock::now();
  int init_result = -1;           // executor thread only
  // Last: the executor thread ends before the rest goes.
  SerialExecutor exec{"wimbler-atspi", [this] {
                        init_result = atspi_init();
                        // A hung browser must not hold a poll for the library's default 15 s.
                        atspi_set_timeout(200, 200);
                      }};
};

class AtspiElement final : public platform::Element,
                           public platform::SelectionItemPattern,
                           public platform::ValuePattern,
                           public platform::WindowPattern,
                           public platform::InvokePattern,
                           public std::enable_shared_from_this<AtspiElement> {
 public:
  // Takes over the reference to `a`.
  AtspiElement(std::shared_ptr<Shared> s, AtspiAccessible* a, std::optional<AtspiRole> role, bool top_level,
               std::uint32_t pid, std::shared_ptr<AtspiElement> frame)
      : s_(std::move(s)), a_(a), role_(role), top_level_(top_level), pid_(pid), frame_(std::move(frame)) {}

  ~AtspiElement() override {
    s_->exec.post([a = a_] { g_object_unref(a); });
  }

  AtspiAccessible* raw() const { return a_; }
  bool is_top_level() const { return top_level_; }
  const std::shared_ptr<AtspiElement>& frame() const { return frame_; }

  Result<std::string> class_name() override {
    return s_->exec.call([&]() -> Result<std::string> {
      GError* err = nullptr;
      gchar* name = atspi_accessible_get_toolkit_name(a_, &err);
      if (err != nullptr) return take_error(err, "toolkit name");
      return take_string(name);
    });
  }

  Result<std::string> name() override {
    return s_->exec.call([&]() -> Result<std::string> {
      GError* err = nullptr;
      gchar* name = atspi_accessible_get_name(a_, &err);
      if (err != nullptr) return take_error(err, "name");
      return take_string(name);
    });
  }

  Result<std::uint32_t> process_id() override {
    if (pid_ != 0) return pid_;
    return s_->exec.call([&]() -> Result<std::uint32_t> {
      GError* err = nullptr;
      const guint pid = atspi_accessible_get_process_id(a_, &err);
      if (err != nullptr) return take_error(err, "process id");
      return static_cast<std::uint32_t>(pid);
    });
  }

  Result<int> control_type() override {
    auto role = atspi_role();
    if (!role) return fail(role.error());
    return control_type_of(*role);
  }

  Result<bool> is_control_element() override {
    auto role = atspi_role();
    if (!role) return fail(role.error());
    return *role != ATSPI_ROLE_INVALID && *role != ATSPI_ROLE_REDUNDANT_OBJECT;
  }

  Result<bool> same_as(platform::Element& other) override {
    auto* o = dynamic_cast<AtspiElement*>(&other);
    if (o == nullptr) return false;
    return std::strcmp(path_of(a_), path_of(o->a_)) == 0 && std::strcmp(bus_of(a_), bus_of(o->a_)) == 0;
  }

  Result<platform::Rect> bounding_rectangle() override {
    auto extents = s_->exec.call([&]() -> Result<AtspiRect> {
      GError* err = nullptr;
      AtspiRect* r = atspi_component_get_extents(ATSPI_COMPONENT(a_), ATSPI_COORD_TYPE_SCREEN, &err);
      if (err != nullptr || r == nullptr) {
        if (r != nullptr) g_free(r);
        return take_error(err, "extents");
      }
      AtspiRect copy = *r;
      g_free(r);
      return copy;
    });
    if (!extents) return fail(extents.error());
    if (extents->width <= 0 || extents->height <= 0) return fail("element has no extent");
    // Chromium reports logical pixels; X11 windows are physical. The factor follows from the
    // width of the frame's X window.
    const double f = top_level_ ? factor_for(*extents) : (frame_ ? frame_->factor() : 1.0);
    auto scaled = [f](int v) { return static_cast<std::int32_t>(v * f + (v >= 0 ? 0.5 : -0.5)); };
    const std::int32_t left = scaled(extents->x);
    const std::int32_t top = scaled(extents->y);
    const std::int32_t width = std::max<std::int32_t>(1, scaled(extents->width));
    const std::int32_t height = std::max<std::int32_t>(1, scaled(extents->height));
    return platform::Rect{left, top, left + width - 1, top + height - 1};
  }

  Result<bool> is_offscreen() override {
    auto showing = has_state(ATSPI_STATE_SHOWING);
    if (!showing) return fail(showing.error());
    return !*showing;
  }

  // The accessible's identity on the bus: its application's bus name and its object path, each
  // as its length followed by its bytes packed four to a number, so that two ids are equal exactly
  // when both names and both paths are.
  Result<std::vector<std::int32_t>> runtime_id() override {
    std::vector<std::int32_t> id;
    auto append = [&id](const std::string& text) {
      id.push_back(static_cast<std::int32_t>(text.size()));
      for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t chunk = 0;
        for (std::size_t k = 0; k < 4 && i + k < text.size(); ++k) {
          chunk |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + k])) << (8 * k);
        }
        id.push_back(static_cast<std::int32_t>(chunk));
      }
    };
    const std::string bus = bus_of(a_);
    if (bus.empty()) return fail("the element has no bus name");
    append(bus);
    append(path_of(a_));
    return id;
  }

  Result<std::uint64_t> native_window() override {
    if (!top_level_) return fail("not a top-level window");
    // The X window's title follows the selected tab: match it against the name read just now.
    auto title = name();
    if (!title) return fail(title.error());
    auto window = s_->x11->find_window(pid_, *title);
    if (!window) return fail("no X window for \"" + *title + "\"");
    return *window;
  }

  Status set_focus() override {
    if (!top_level_) {
      return s_->exec.call([&]() -> Status {
        GError* err = nullptr;
        if (!atspi_component_grab_focus(ATSPI_COMPONENT(a_), &err)) return take_error(err, "grab focus");
        return {};
      });
    }
    auto window = native_window();
    if (!window) return fail(window.error());
    if (!s_->x11->activate(*window, std::chrono::milliseconds(1000))) return fail("the window did not take the focus");
    // Keys go to the browser only once it knows it is active.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    while (true) {
      auto active = has_state(ATSPI_STATE_ACTIVE);
      if (active && *active) return {};
      if (std::chrono::steady_clock::now() > deadline) return fail("the window did not become active");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  platform::SelectionItemPattern* selection_item() override { return is_role(ATSPI_ROLE_PAGE_TAB) ? this : nullptr; }
  platform::ValuePattern* value_pattern() override {
    return is_role(ATSPI_ROLE_ENTRY) || is_role(ATSPI_ROLE_COMBO_BOX) || is_role(ATSPI_ROLE_PASSWORD_TEXT) ? this
                                                                                                          : nullptr;
  }
  platform::WindowPattern* window_pattern() override { return top_level_ ? this : nullptr; }
  platform::InvokePattern* invoke_pattern() override { return is_role(ATSPI_ROLE_PUSH_BUTTON) ? this : nullptr; }

  Result<bool> is_selected() override { return has_state(ATSPI_STATE_SELECTED); }

  Status select() override { return do_action("select"); }

  Result<std::string> value() override {
    return s_->exec.call([&]() -> Result<std::string> {
      GError* err = nullptr;
      gchar* text = atspi_text_get_text(ATSPI_TEXT(a_), 0, -1, &err);  // -1: to the end
      if (err != nullptr) return take_error(err, "text");
      return take_string(text);
    });
  }

  Result<WindowVisualState> visual_state() override {
    auto iconified = has_state(ATSPI_STATE_ICONIFIED);
    if (!iconified) return fail(iconified.error());
    if (*iconified) return WindowVisualState::minimized;
    // Firefox does not report ICONIFIED: ask the window system.
    auto window = native_window();
    if (!window) return WindowVisualState::normal;
    auto minimized = s_->x11->is_minimized(*window);
    if (minimized && *minimized) return WindowVisualState::minimized;
    auto maximized = s_->x11->is_maximized(*window);
    if (maximized && *maximized) return WindowVisualState::maximized;
    return WindowVisualState::normal;
  }

  Status set_visual_state(WindowVisualState state) override {
    if (state != WindowVisualState::normal) return fail("only restoring is supported");
    auto window = native_window();
    if (!window) return fail(window.error());
    if (!s_->x11->activate(*window, std::chrono::milliseconds(500))) return fail("the window was not restored");
    return {};
  }

  Status invoke() override {
    // A close button that is not showing (narrow background tabs) reports success and does nothing.
    auto showing = has_state(ATSPI_STATE_SHOWING);
    if (!showing) return fail(showing.error());
    if (!*showing) return fail("the button is not showing");
    return do_action("invoke");
  }

  double factor() {
    if (factor_) return *factor_;
    auto extents = s_->exec.call([&]() -> std::optional<AtspiRect> {
      GError* err = nullptr;
      AtspiRect* r = atspi_component_get_extents(ATSPI_COMPONENT(a_), ATSPI_COORD_TYPE_SCREEN, &err);
      if (err != nullptr) g_error_free(err);
      if (r == nullptr) return std::nullopt;
      AtspiRect copy = *r;
      g_free(r);
      return copy;
    });
    factor_ = extents ? factor_for(*extents) : 1.0;
    return *factor_;
  }

 private:
  double factor_for(const AtspiRect& extents) {
    if (factor_) return *factor_;
    double f = 1.0;
    auto window = native_window();
    if (window && extents.width > 0) {
      auto width = s_->x11->width(*window);
      if (width && *width > 0) {
        const double ratio = static_cast<double>(*width) / extents.width;
        if (ratio > 1.05 && ratio < 4.0) f = ratio;
      }
    }
    factor_ = f;
    return f;
  }

  Result<AtspiRole> atspi_role() {
    if (role_) return *role_;
    auto role = s_->exec.call([&]() -> Result<AtspiRole> {
      GError* err = nullptr;
      const AtspiRole r = atspi_accessible_get_role(a_, &err);
      if (err != nullptr) return take_error(err, "role");
      return r;
    });
    if (role) role_ = *role;
    return role;
  }

  bool is_role(AtspiRole wanted) {
    auto role = atspi_role();
    return role && *role == wanted;
  }

  Result<bool> has_state(AtspiStateType state) {
    return s_->exec.call([&]() -> Result<bool> {
      AtspiStateSet* set = atspi_accessible_get_state_set(a_);
      if (set == nullptr) return fail("no state set");
      const bool defunct = atspi_state_set_contains(set, ATSPI_STATE_DEFUNCT);
      const bool has = atspi_state_set_contains(set, state);
      g_object_unref(set);
      if (defunct) return fail("the element is gone");
      return has;
    });
  }

  Status do_action(const char* what) {
    return s_->exec.call([&]() -> Status {
      GError* err = nullptr;
      if (!atspi_action_do_action(ATSPI_ACTION(a_), 0, &err)) return take_error(err, what);
      return {};
    });
  }

  std::shared_ptr<Shared> s_;
  AtspiAccessible* a_;
  std::optional<AtspiRole> role_;
  bool top_level_;
  std::uint32_t pid_;
  std::shared_ptr<AtspiElement> frame_;
  std::optional<double> factor_;
};

class AtspiClient final : public platform::Automation {
 public:
  explicit AtspiClient(std::shared_ptr<Shared> s) : s_(std::move(s)) {}

  Result<std::vector<ElementPtr>> top_level_windows() override {
    return s_->exec.call([&]() -> Result<std::vector<ElementPtr>> {
      AtspiAccessible* desktop = atspi_get_desktop(0);
      if (desktop == nullptr) return fail("no accessibility desktop");
      GError* err = nullptr;
      const gint apps = atspi_accessible_get_child_count(desktop, &err);
      if (err != nullptr) {
        g_object_unref(desktop);
        return take_error(err, "desktop");
      }
      std::vector<ElementPtr> windows;
      for (gint i = 0; i < apps; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &err);
        if (err != nullptr) {
          g_error_free(err);
          err = nullptr;
          continue;
        }
        if (app == nullptr) continue;
        auto app_pid = s_->pid_of_app(app);
        if (!app_pid || *app_pid == s_->own_pid) {
          g_object_unref(app);
          continue;
        }
        const std::uint32_t pid = *app_pid;
        wake(app, pid);
        const gint frames = atspi_accessible_get_child_count(app, &err);
        if (err != nullptr) {
          g_error_free(err);
          err = nullptr;
          frames_failed(app);
          continue;
        }
        for (gint j = 0; j < frames; ++j) {
          AtspiAccessible* frame = atspi_accessible_get_child_at_index(app, j, &err);
          if (err != nullptr) {
            g_error_free(err);
            err = nullptr;
            break;
          }
          if (frame == nullptr) continue;
          windows.push_back(std::make_shared<AtspiElement>(s_, frame, std::nullopt, true, pid, nullptr));
        }
        g_object_unref(app);
      }
      g_object_unref(desktop);
      return windows;
    });
  }

  Result<std::vector<ElementPtr>> descendants(platform::Element& root, int wanted) override {
    auto* r = dynamic_cast<AtspiElement*>(&root);
    if (r == nullptr) return fail("foreign element");
    auto role = role_for(wanted);
    if (!role) return fail("unsupported control type " + std::to_string(wanted));
    // Elements keep the top-level window they lie in, for its pixel factor.
    auto frame = r->is_top_level() ? std::static_pointer_cast<AtspiElement>(r->shared_from_this()) : r->frame();
    auto pid = r->process_id();
    const std::uint32_t owner = pid ? *pid : 0;
    return s_->exec.call([&]() -> Result<std::vector<ElementPtr>> {
      auto matches = matches_of(r->raw(), {*role});
      if (!matches) return fail(matches.error());
      std::unordered_map<std::string, bool>& inside = s_->verdicts_for(bus_of(r->raw()));
      std::vector<ElementPtr> out;
      for (AtspiAccessible* m : *matches) {
        if (in_document(m, r->raw(), inside)) {
          g_object_unref(m);
          continue;
        }
        out.push_back(std::make_shared<AtspiElement>(s_, m, *role, false, owner, frame));
      }
      return out;
    });
  }

 private:
  // Chromium shows its tree only after a client has read its application's attributes once (as a
  // screen reader does on start).
  void wake(AtspiAccessible* app, guint pid) {
    if (s_->woken.count(pid)) return;
    GError* err = nullptr;
    GHashTable* attrs = atspi_accessible_get_attributes(app, &err);
    if (attrs != nullptr) g_hash_table_unref(attrs);
    if (err != nullptr) {
      g_error_free(err);
      return;
    }
    s_->woken.insert(pid);
  }

  static void frames_failed(AtspiAccessible* app) { g_object_unref(app); }


  static Result<std::vector<AtspiAccessible*>> matches_of(AtspiAccessible* root, std::vector<AtspiRole> roles) {
    GError* err = nullptr;
    AtspiCollection* collection = atspi_accessible_get_collection_iface(root);
    if (collection == nullptr) return fail("the window offers no collection");
    GArray* role_array = g_array_new(FALSE, FALSE, sizeof(AtspiRole));
    for (AtspiRole r : roles) g_array_append_val(role_array, r);
    AtspiMatchRule* rule = atspi_match_rule_new(nullptr, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                                                role_array, ATSPI_Collection_MATCH_ANY, nullptr,
                                                ATSPI_Collection_MATCH_ALL, FALSE);
    GArray* found = atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 0, TRUE, &err);
    g_object_unref(rule);
    g_array_free(role_array, TRUE);
    g_object_unref(collection);
    if (err != nullptr || found == nullptr) {
      if (found != nullptr) g_array_free(found, TRUE);
      return take_error(err, "collection");
    }
    std::vector<AtspiAccessible*> out;
    for (guint i = 0; i < found->len; ++i) {
      AtspiAccessible* a = g_array_index(found, AtspiAccessible*, i);
      if (a != nullptr) out.push_back(a);
    }
    g_array_free(found, TRUE);
    return out;
  }

  // Whether `a` lies inside a web document, walking up its ancestors to root. Every element met
  // on the way keeps its verdict, so the next tab of the same strip costs one step, and a known
  // element none. (Documents come and go as pages load, so each ancestor's own role decides.)
  static bool in_document(AtspiAccessible* a, AtspiAccessible* root, std::unordered_map<std::string, bool>& known) {
    const std::string root_path = path_of(root);
    if (auto it = known.find(path_of(a)); it != known.end()) return it->second;
    std::vector<std::string> chain{path_of(a)};
    bool verdict = false;
    AtspiAccessible* current = static_cast<AtspiAccessible*>(g_object_ref(a));
    for (int depth = 0; depth < 64; ++depth) {
      GError* err = nullptr;
      AtspiAccessible* parent = atspi_accessible_get_parent(current, &err);
      g_object_unref(current);
      current = nullptr;
      if (err != nullptr) g_error_free(err);
      if (parent == nullptr) break;
      const std::string path = path_of(parent);
      if (path == root_path) {
        g_object_unref(parent);
        break;
      }
      if (auto it = known.find(path); it != known.end()) {
        verdict = it->second;
        g_object_unref(parent);
        break;
      }
      const AtspiRole role = atspi_accessible_get_role(parent, &err);
      if (err != nullptr) {
        g_error_free(err);
        err = nullptr;
      } else if (role == ATSPI_ROLE_DOCUMENT_WEB) {
        known[path] = true;
        verdict = true;
        g_object_unref(parent);
        break;
      }
      chain.push_back(path);
      current = parent;
    }
    if (current != nullptr) g_object_unref(current);
    for (const auto& p : chain) known[p] = verdict;
    return verdict;
  }

  std::shared_ptr<Shared> s_;
};

class AtspiService final : public platform::AutomationService {
 public:
  explicit AtspiService(std::shared_ptr<X11Desktop> x11) : s_(std::make_shared<Shared>(std::move(x11))) {}

  Result<std::unique_ptr<platform::Automation>> create_client() override {
    const int init = s_->exec.call([&] { return s_->init_result; });
    if (init != 0 && init != 1) return fail("the accessibility service is not available");
    return std::unique_ptr<platform::Automation>(std::make_unique<AtspiClient>(s_));
  }

  Status with_client(const std::function<void(platform::Automation&)>& operation) override {
    return s_->exec.call([&]() -> Status {
      if (s_->init_result != 0 && s_->init_result != 1) return fail("the accessibility service is not available");
      AtspiClient client(s_);
      operation(client);
      return {};
    });
  }

  Status enable_accessibility() override {
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (bus == nullptr) return take_error(err, "session bus");
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
    g_object_unref(bus);
    if (reply == nullptr) return take_error(err, "turning accessibility on");
    g_variant_unref(reply);
    return {};
  }

 private:
  std::shared_ptr<Shared> s_;
};

}  // namespace

std::unique_ptr<platform::AutomationService> make_atspi_automation(std::shared_ptr<X11Desktop> x11) {
  return std::make_unique<AtspiService>(std::move(x11));
}

BrowserPlatform make_browser_platform() {
  auto x11 = std::make_shared<X11Desktop>();
  return BrowserPlatform{make_atspi_automation(x11), make_x11_input(x11), make_proc_processes()};
}

}  // namespace wimbler::linux_platform
