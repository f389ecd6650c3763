/*
 * A test double of the accessibility interfaces: a desktop tree built from JSON whose elements
 * answer reads, selection, window state and presses, and log what they change. FakeDesktop holds
 * the tree of FakeNodes under one mutex; FakeClient hands out FakeElements that wrap nodes, and
 * each of their calls goes through enter_call before it takes the mutex. Failures are injected per
 * node or per tree, a stalled window makes calls about its elements time out, and late presses and
 * delayed key chords run on the desktop's runtime timer. FakeInput and FakeProcesses stand in for
 * focus, key chords and process paths, where Ctrl+W closes the focused window's selected tab.
 */
#include "platform/fake/fake_automation.hpp"

#include <algorithm>
#include <set>

namespace wimbler::fake {

using platform::Element;
using platform::ElementPtr;
using platform::WindowVisualState;

// One node of the tree; an empty optional means the element lacks that pattern or property.
struct FakeNode {
  // A node is a pane unless its JSON gives another type.
  int type = 50033;  // pane
  // Set only for a node typed "Document" by name; preorder skips it with its whole subtree, since
  // web page contents are left out.
  bool document = false;
  std::optional<std::string> class_name;
  std::string name;
  std::uint32_t pid = 0;
  bool control = true;
  // Empty means no selection-item pattern; selection changes touch only tabs that have a value
  // here.
  std::optional<bool> selected;
  std::optional<std::string> value;
  std::optional<WindowVisualState> window_state;
  // Whether the node offers the invoke pattern; by default only buttons do.
  bool invoke = false;
  bool closes_tab = false;
  bool refuses = false;
  // A press with this delay is answered as unanswered and carried out later through the runtime.
  std::optional<platform::Duration> invoke_late;
  // On a window: late presses not yet carried out, and Ctrl+W chords read after them.
  int presses_pending = 0;
  // Counted by close_selected_tab_locked while presses_pending is above zero, and replayed when
  // the last late press has run.
  int chords_waiting = 0;
  std::optional<std::string> url;
  std::optional<platform::Rect> rect;
  bool offscreen = false;
  std::vector<std::int32_t> runtime_id;
  std::uint64_t native_window = 0;
  bool focusable = true;
  // Operation names that fail on this node, such as "name", "invoke" or "descendants".
  std::set<std::string> fail;
  bool stalled = false;  // on a window: its browser answers nothing any more
  // Weak, so the tree of shared children holds no cycle; a removed tab's parent is reset.
  std::weak_ptr<FakeNode> parent;
  std::vector<std::shared_ptr<FakeNode>> children;

  bool fails(const char* op) const { return fail.count(op) != 0; }
};

namespace {

constexpr const char* kStopped = "the accessibility service has stopped";

// Every call passes here first: the test's hook, then a stopped service refuses it.
Status enter_call(FakeDesktop& d) {
  // The hook runs before the stopped check, so a test that stops the service inside the hook has
  // this very call refused.
  if (d.on_call) d.on_call();
  if (d.stopped.load()) return fail(kStopped);
  return {};
}

// Names usable for "type" in the tree JSON; a number may be given instead.
const std::map<std::string, int>& type_names() {
  static const std::map<std::string, int> names{
      {"Button", 50000}, {"CheckBox", 50002}, {"ComboBox", 50003}, {"Edit", 50004},    {"Hyperlink", 50005},
      {"Image", 50006},  {"List", 50008},     {"Menu", 50009},     {"MenuItem", 50011}, {"Tab", 50018},
      {"TabItem", 50019}, {"Text", 50020},   {"ToolBar", 50021},  {"Group", 50026},   {"Document", 50030},
      {"Window", 50032}, {"Pane", 50033}};
  return names;
}

Result<WindowVisualState> parse_state(const std::string& s) {
  if (s == "normal") return WindowVisualState::normal;
  if (s == "maximized") return WindowVisualState::maximized;
  if (s == "minimized") return WindowVisualState::minimized;
  return fail("unknown window_state " + s);
}

// Unknown keys fail so that a mistyped key in a test tree is caught, and JSON type errors from get
// are turned into a failure text. next_id numbers the nodes in preorder for their default runtime
// ids.
Result<std::shared_ptr<FakeNode>> parse_node(const nlohmann::json& j, std::int32_t& next_id) {
  static const std::set<std::string> known{"type",       "class",       "name",         "pid",
                                           "control",    "selected",    "value",        "window_state",
                                           "invoke",     "closes_tab",  "invoke_late_ms", "url",   "refuses",
                                           "rect",       "offscreen",   "runtime_id",   "native_window",
                                           "focusable",  "no_patterns", "fail",         "children"};
  if (!j.is_object()) return fail("a node must be an object");
  for (const auto& [key, _] : j.items()) {
    if (!known.count(key)) return fail("unknown node key " + key);
  }
  auto n = std::make_shared<FakeNode>();
  try {
    if (j.contains("type")) {
      const auto& t = j["type"];
      if (t.is_number_integer()) {
        n->type = t.get<int>();
      } else {
        const std::string name = t.get<std::string>();
        auto it = type_names().find(name);
        if (it == type_names().end()) return fail("unknown control type " + name);
        n->type = it->second;
        // Only the name "Document" marks a document; a numeric 50030 does not.
        n->document = name == "Document";
      }
    }
    if (j.contains("class")) n->class_name = j["class"].get<std::string>();
    n->name = j.value("name", std::string());
    n->pid = j.value("pid", 0u);
    n->control = j.value("control", true);
    if (j.contains("selected")) n->selected = j["selected"].get<bool>();
    if (j.contains("value")) n->value = j["value"].get<std::string>();
    if (j.contains("window_state")) {
      auto s = parse_state(j["window_state"].get<std::string>());
      if (!s) return fail(s.error());
      n->window_state = *s;
    }
    // Decided after the type is known, so a "Button" can be pressed unless "invoke" is false.
    n->invoke = j.value("invoke", n->type == 50000);
    n->closes_tab = j.value("closes_tab", false);
    n->refuses = j.value("refuses", false);
    if (j.contains("invoke_late_ms")) n->invoke_late = platform::Duration(j["invoke_late_ms"].get<std::int64_t>());
    if (j.contains("url")) n->url = j["url"].get<std::string>();
    if (j.contains("rect")) {
      auto r = j["rect"].get<std::vector<std::int32_t>>();
      if (r.size() != 4) return fail("rect needs four numbers");
      n->rect = platform::Rect{r[0], r[1], r[2], r[3]};
    }
    n->offscreen = j.value("offscreen", false);
    n->runtime_id = j.contains("runtime_id") ? j["runtime_id"].get<std::vector<std::int32_t>>()
                                             : std::vector<std::int32_t>{42, next_id};
    ++next_id;
    n->native_window = j.value("native_window", std::uint64_t{0});
    n->focusable = j.value("focusable", true);
    // Applied after the other fields, so a listed pattern is removed even when its value was
    // given.
    for (const auto& p : j.value("no_patterns", std::vector<std::string>{})) {
      if (p == "selection") n->selected.reset();
      else if (p == "value") n->value.reset();
      else if (p == "window") n->window_state.reset();
      else if (p == "invoke") n->invoke = false;
      else return fail("unknown pattern " + p);
    }
    for (const auto& f : j.value("fail", std::vector<std::string>{})) n->fail.insert(f);
    for (const auto& c : j.value("children", nlohmann::json::array())) {
      auto child = parse_node(c, next_id);
      // The first failing child's error is passed up unchanged and the partial tree is dropped.
      if (!child) return child;
      (*child)->parent = n;
      n->children.push_back(*child);
    }
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("malformed node: ") + e.what());
  }
  return n;
}

// Walks up to the ancestor whose parent is the root: the top-level window. The root itself and a
// node cut off from the tree give nullptr.
std::shared_ptr<FakeNode> window_of(const std::shared_ptr<FakeNode>& node) {
  auto n = node;
  while (n) {
    auto p = n->parent.lock();
    if (p && !p->parent.lock()) return n;  // a child of the root
    n = p;
  }
  return nullptr;
}

// Whether the browser behind the node's window has stalled: then no call about it is answered.
bool stalled(const std::shared_ptr<FakeNode>& node) {
  auto window = window_of(node);
  return window && window->stalled;
}

// Document order without the starting node; a document node is left out together with everything
// under it.
void preorder(const std::shared_ptr<FakeNode>& n, std::vector<std::shared_ptr<FakeNode>>& out) {
  for (const auto& c : n->children) {
    if (c->document) continue;
    out.push_back(c);
    preorder(c, out);
  }
}

// Unlike preorder this also looks inside document nodes.
void collect_tabs(const std::shared_ptr<FakeNode>& n, std::vector<std::shared_ptr<FakeNode>>& out) {
  for (const auto& c : n->children) {
    if (c->type == 50019) out.push_back(c);
    collect_tabs(c, out);
  }
}

// The first edit in preorder that has a value, taken as the window's address field.
std::shared_ptr<FakeNode> first_edit(const std::shared_ptr<FakeNode>& n) {
  for (const auto& c : n->children) {
    if (c->type == 50004 && c->value) return c;
    if (auto e = first_edit(c)) return e;
  }
  return nullptr;
}

// Callers hold the desktop mutex. Only tabs with a selection state change: the chosen one becomes
// selected and the others not, and a tab with a url then shows it in the window's address field.
void select_locked(const std::shared_ptr<FakeNode>& tab) {
  auto window = window_of(tab);
  if (!window) return;
  std::vector<std::shared_ptr<FakeNode>> tabs;
  collect_tabs(window, tabs);
  for (auto& t : tabs) {
    if (t->selected) t->selected = (t == tab);
  }
  if (tab->url) {
    if (auto edit = first_edit(window)) edit->value = tab->url;
  }
}

// A tab leaves its window; when it was the selected one, its neighbour is selected instead.
void remove_tab_locked(const std::shared_ptr<FakeNode>& tab) {
  auto parent = tab->parent.lock();
  if (!parent) return;
  auto& siblings = parent->children;
  const auto it = std::find(siblings.begin(), siblings.end(), tab);
  if (it == siblings.end()) return;
  // The index is taken before the erase, so the sibling that moves into the gap is chosen, or the
  // new last one. Example: tabs A, B, C with B selected removed gives C; with C selected removed,
  // index 2 is clamped to 1 and gives B.
  const bool was_selected = tab->selected.value_or(false);
  const auto index = static_cast<std::size_t>(it - siblings.begin());
  siblings.erase(it);
  tab->parent.reset();
  if (was_selected && !siblings.empty()) {
    auto next = siblings[std::min(index, siblings.size() - 1)];
    // The neighbour is selected only when it is a tab with a selection state; otherwise no tab
    // stays selected.
    if (next->type == 50019 && next->selected) select_locked(next);
  }
}

// What Ctrl+W does in the window: its selected tab goes. A window busy with a late press reads the
// chord only after the press.
bool close_selected_tab_locked(FakeDesktop& d, const std::shared_ptr<FakeNode>& window) {
  // The chord is reported as taken but deferred; the late press's timer replays it once no press
  // is pending.
  if (window->presses_pending > 0) {
    ++window->chords_waiting;
    return true;
  }
  std::vector<std::shared_ptr<FakeNode>> tabs;
  collect_tabs(window, tabs);
  for (auto& t : tabs) {
    if (!t->selected.value_or(false)) continue;
    d.log.push_back("keys close " + t->name);
    remove_tab_locked(t);
    return true;
  }
  // False when no tab of the window is selected.
  return false;
}

class FakeElement final : public Element,
                          public platform::SelectionItemPattern,
                          public platform::ValuePattern,
                          public platform::WindowPattern,
                          public platform::InvokePattern {
 public:
  FakeElement(std::shared_ptr<FakeDesktop> d, std::shared_ptr<FakeNode> n) : d_(std::move(d)), n_(std::move(n)) {}

  const std::shared_ptr<FakeNode>& node() const { return n_; }

  // Every read that gets past the stopped check is counted in read_count, even one that then
  // fails; an injected failure takes precedence over a stall.
  template <class T>
  Result<T> read(const char* op, T value) {
    if (auto entered = enter_call(*d_); !entered) return fail(entered.error());
    std::lock_guard lock(d_->mutex);
    ++d_->read_count;
    if (n_->fails(op)) return fail(std::string("injected failure: ") + op);
    if (stalled(n_)) return fail(std::string(op) + ": no answer in time");
    return value;
  }

  Result<std::string> class_name() override {
    auto r = read("class", n_->class_name.value_or(""));
    // Checked after the read, so a stall or injected failure still shows first for a node without
    // a class.
    if (r && !n_->class_name) return fail("no class name");
    return r;
  }
  Result<std::string> name() override { return read("name", n_->name); }
  Result<std::uint32_t> process_id() override {
    // The pid comes from the nearest ancestor with a nonzero pid, or 0 when there is none.
    auto self = n_;
    while (self && self->pid == 0) self = self->parent.lock();
    return read<std::uint32_t>("pid", self ? self->pid : 0);
  }
  Result<int> control_type() override { return read("type", n_->type); }
  Result<bool> is_control_element() override { return read("control", n_->control); }
  Result<bool> same_as(Element& other) override {
    // An element of another implementation never compares equal.
    auto* o = dynamic_cast<FakeElement*>(&other);
    return read("compare", o != nullptr && o->n_ == n_);
  }
  Result<platform::Rect> bounding_rectangle() override {
    // A node without a rect fails before enter_call, so that read is neither counted nor refused
    // as stopped; native_window below behaves the same.
    if (!n_->rect) return fail("no rectangle");
    return read("rect", *n_->rect);
  }
  Result<bool> is_offscreen() override { return read("offscreen", n_->offscreen); }
  Result<std::vector<std::int32_t>> runtime_id() override { return read("runtime_id", n_->runtime_id); }
  Result<std::uint64_t> native_window() override {
    if (n_->native_window == 0) return fail("no native window");
    return read("native_window", n_->native_window);
  }
  Status set_focus() override {
    if (auto entered = enter_call(*d_); !entered) return entered;
    std::lock_guard lock(d_->mutex);
    // An unfocusable node fails like an injected failure; focusing changes nothing but the log.
    if (n_->fails("focus") || !n_->focusable) return fail("cannot focus");
    d_->log.push_back("focus " + n_->name);
    return {};
  }

  // The element is itself every pattern, and offers one only while its node has the matching
  // state.
  platform::SelectionItemPattern* selection_item() override { return n_->selected ? this : nullptr; }
  platform::ValuePattern* value_pattern() override { return n_->value ? this : nullptr; }
  platform::WindowPattern* window_pattern() override { return n_->window_state ? this : nullptr; }
  platform::InvokePattern* invoke_pattern() override { return n_->invoke ? this : nullptr; }

  Result<bool> is_selected() override { return read("is_selected", n_->selected.value_or(false)); }
  Status select() override {
    if (auto entered = enter_call(*d_); !entered) return entered;
    std::lock_guard lock(d_->mutex);
    if (n_->fails("select")) return fail("injected failure: select");
    d_->log.push_back("select " + n_->name);
    select_locked(n_);
    return {};
  }
  Result<std::string> value() override { return read("value", n_->value.value_or("")); }
  Result<WindowVisualState> visual_state() override {
    return read("visual_state", n_->window_state.value_or(WindowVisualState::normal));
  }
  Status set_visual_state(WindowVisualState state) override {
    if (auto entered = enter_call(*d_); !entered) return entered;
    std::lock_guard lock(d_->mutex);
    if (n_->fails("set_visual_state")) return fail("injected failure: set_visual_state");
    d_->log.push_back(std::string(state == WindowVisualState::normal ? "restore " : "set state ") + n_->name);
    n_->window_state = state;
    return {};
  }
  platform::InvokeResult invoke() override {
    using platform::InvokeOutcome;
    // A stopped service or an injected failure gives not_sent with nothing logged.
    if (auto entered = enter_call(*d_); !entered) return {InvokeOutcome::not_sent, entered.error()};
    std::lock_guard lock(d_->mutex);
    if (n_->fails("invoke")) return {InvokeOutcome::not_sent, "injected failure: invoke"};
    // Logged before the refusal check, so a refused press also shows in actions().
    d_->log.push_back("invoke " + n_->name);
    if (n_->refuses) return {InvokeOutcome::refused, "invoke: refused"};
    if (!n_->invoke_late) {
      press_locked();
      return {InvokeOutcome::done, {}};
    }
    // Without a runtime a late press is never carried out, yet still reports unanswered.
    if (d_->runtime != nullptr) {
      auto window = window_of(n_);
      if (window) ++window->presses_pending;
      // The timer holds the desktop, node and window, so they live until it fires; it presses
      // through a temporary element and, after the window's last pending press, replays the chords
      // read meanwhile.
      d_->runtime->after(*n_->invoke_late, [d = d_, n = n_, window] {
        std::lock_guard later(d->mutex);
        FakeElement(d, n).press_locked();
        if (!window || --window->presses_pending > 0) return;
        for (; window->chords_waiting > 0; --window->chords_waiting) (void)close_selected_tab_locked(*d, window);
      });
    }
    return {InvokeOutcome::unanswered, "invoke: no answer in time"};
  }

 private:
  // Only a node marked closes_tab does anything: it removes its nearest enclosing tab item.
  void press_locked() {
    if (!n_->closes_tab) return;
    auto tab = n_->parent.lock();
    while (tab && tab->type != 50019) tab = tab->parent.lock();
    if (tab) remove_tab_locked(tab);
  }

  std::shared_ptr<FakeDesktop> d_;
  std::shared_ptr<FakeNode> n_;
};

class FakeClient final : public platform::Automation {
 public:
  explicit FakeClient(std::shared_ptr<FakeDesktop> d) : d_(std::move(d)) {}

  Result<std::vector<ElementPtr>> top_level_windows() override {
    if (auto entered = enter_call(*d_); !entered) return fail(entered.error());
    std::vector<std::shared_ptr<FakeNode>> nodes;
    {
      std::lock_guard lock(d_->mutex);
      ++d_->read_count;
      // "windows" in the tree's top-level "fail" list makes the window list fail.
      if (std::count(d_->fail_root.begin(), d_->fail_root.end(), "windows")) return fail("injected failure: windows");
      nodes = d_->root->children;
      // windows_fail_after cuts the list to its first n windows, as a walk that fails part-way
      // would.
      if (d_->windows_fail_after && *d_->windows_fail_after < nodes.size()) nodes.resize(*d_->windows_fail_after);
    }
    std::vector<ElementPtr> out;
    for (auto& n : nodes) out.push_back(std::make_shared<FakeElement>(d_, n));
    return out;
  }

  // The wanted type is ignored and every non-document descendant is returned, which the interface
  // allows.
  Result<std::vector<ElementPtr>> descendants(Element& root, int) override {
    auto* r = dynamic_cast<FakeElement*>(&root);
    // A foreign root fails before enter_call, so the hook does not run for it.
    if (r == nullptr) return fail("foreign element");
    if (auto entered = enter_call(*d_); !entered) return fail(entered.error());
    std::vector<std::shared_ptr<FakeNode>> nodes;
    {
      std::lock_guard lock(d_->mutex);
      ++d_->read_count;
      if (r->node()->fails("descendants")) return fail("injected failure: descendants");
      if (stalled(r->node())) return fail("descendants: no answer in time");
      preorder(r->node(), nodes);
    }
    std::vector<ElementPtr> out;
    for (auto& n : nodes) out.push_back(std::make_shared<FakeElement>(d_, n));
    return out;
  }

 private:
  std::shared_ptr<FakeDesktop> d_;
};

void tab_names_of(const std::shared_ptr<FakeNode>& n, std::vector<std::string>& out) {
  for (const auto& c : n->children) {
    // A selected tab's name gets a "*" in front, e.g. ["*Home", "News"].
    if (c->type == 50019) out.push_back((c->selected.value_or(false) ? "*" : "") + c->name);
    tab_names_of(c, out);
  }
}

}  // namespace

// Only "windows", "fail" and "windows_fail_after" are allowed. One next_id serves every window, so
// default runtime ids stay distinct, and each window's parent is the root, which window_of relies
// on.
Result<std::shared_ptr<FakeDesktop>> FakeDesktop::from_json(const nlohmann::json& tree) {
  if (!tree.is_object()) return fail("the tree must be an object");
  for (const auto& [key, _] : tree.items()) {
    if (key != "windows" && key != "fail" && key != "windows_fail_after") return fail("unknown key " + key);
  }
  auto desktop = std::make_shared<FakeDesktop>();
  desktop->root = std::make_shared<FakeNode>();
  std::int32_t next_id = 1;
  try {
    for (const auto& w : tree.value("windows", nlohmann::json::array())) {
      auto node = parse_node(w, next_id);
      if (!node) return fail(node.error());
      (*node)->parent = desktop->root;
      desktop->root->children.push_back(*node);
    }
    desktop->fail_root = tree.value("fail", std::vector<std::string>{});
    if (tree.contains("windows_fail_after")) desktop->windows_fail_after = tree["windows_fail_after"].get<std::size_t>();
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("malformed tree: ") + e.what());
  }
  return desktop;
}

std::vector<std::string> FakeDesktop::actions() const {
  std::lock_guard lock(mutex);
  return log;
}

std::vector<std::string> FakeDesktop::tab_names(const std::string& window_name) const {
  std::lock_guard lock(mutex);
  std::vector<std::string> out;
  for (const auto& w : root->children) {
    if (w->name == window_name) tab_names_of(w, out);
  }
  return out;
}

// The first window with this native window id decides; false when none has it.
bool FakeDesktop::close_selected_tab(std::uint64_t native_window) {
  std::lock_guard lock(mutex);
  for (const auto& w : root->children) {
    if (w->native_window == native_window) return close_selected_tab_locked(*this, w);
  }
  return false;
}

void FakeDesktop::user_selects(const std::string& window_name, const std::string& tab_name) {
  std::lock_guard lock(mutex);
  for (const auto& w : root->children) {
    if (w->name != window_name) continue;
    std::vector<std::shared_ptr<FakeNode>> tabs;
    collect_tabs(w, tabs);
    for (auto& t : tabs) {
      // Every tab of that name in every window of that name is selected, without a log entry,
      // unlike select().
      if (t->name == tab_name) select_locked(t);
    }
  }
}

void FakeDesktop::stall(const std::string& window_name, std::optional<platform::Duration> lasting) {
  std::lock_guard lock(mutex);
  for (const auto& w : root->children) {
    if (w->name != window_name) continue;
    w->stalled = true;
    // With a duration and a runtime the stall ends after it; otherwise it lasts. The timer
    // captures this, so the desktop has to outlive it.
    if (lasting && runtime != nullptr) {
      runtime->after(*lasting, [this, w] {
        std::lock_guard later(mutex);
        w->stalled = false;
      });
    }
  }
}

void FakeDesktop::address_shows(const std::string& window_name, const std::string& text) {
  std::lock_guard lock(mutex);
  for (const auto& w : root->children) {
    if (w->name != window_name) continue;
    if (auto edit = first_edit(w)) edit->value = text;
  }
}

std::size_t FakeDesktop::reads() const {
  std::lock_guard lock(mutex);
  return read_count;
}

Result<std::unique_ptr<platform::Automation>> FakeAutomationService::create_client() {
  // Every attempt is counted, failed ones too; create_error takes precedence over a stopped
  // service.
  ++clients_created;
  if (create_error) return fail(*create_error);
  if (desktop_->stopped.load()) return fail(kStopped);
  return std::unique_ptr<platform::Automation>(std::make_unique<FakeClient>(desktop_));
}

Status FakeAutomationService::with_client(const std::function<void(platform::Automation&)>& operation) {
  auto client = create_client();
  if (!client) return fail(client.error());
  // The operation runs on the calling thread and the client ends with it.
  operation(**client);
  return {};
}

Status FakeAutomationService::enable_accessibility() {
  ++enable_requests;
  return {};
}

std::optional<std::string> FakeProcesses::image_path(std::uint32_t process_id) {
  std::lock_guard lock(mutex_);
  // Misses are counted as lookups too.
  ++lookups_;
  auto it = paths_.find(process_id);
  if (it == paths_.end()) return std::nullopt;
  return it->second;
}

void FakeProcesses::set(std::uint32_t pid, std::string path) {
  std::lock_guard lock(mutex_);
  paths_[pid] = std::move(path);
}

std::size_t FakeProcesses::lookups() const {
  std::lock_guard lock(mutex_);
  return lookups_;
}

bool FakeInput::bring_to_front(std::uint64_t native_window) {
  events.push_back("front " + std::to_string(native_window));
  // Focus moves only when front_result is true; the attempt is logged either way.
  if (front_result) focused = native_window;
  return front_result;
}

bool FakeInput::holds_focus(std::uint64_t native_window) {
  // focus_lost makes every window report no focus.
  return !focus_lost && focused && *focused == native_window;
}

Status FakeInput::send_key_chord(const std::vector<std::string>& keys, std::chrono::milliseconds gap) {
  std::string text = "chord ";
  // Example: keys Control_L and w with a gap of 50 log "chord Control_L+w gap 50".
  for (std::size_t i = 0; i < keys.size(); ++i) text += (i ? "+" : "") + keys[i];
  events.push_back(text + " gap " + std::to_string(gap.count()));
  if (chord_error) return fail(*chord_error);
  // Only Control_L+w, with a desktop and a focused window, closes anything; other chords are only
  // logged.
  if (!desktop || !focused || keys != std::vector<std::string>{"Control_L", "w"}) return {};
  if (!keys_read_after) {
    (void)desktop->close_selected_tab(*focused);
  } else if (runtime != nullptr) {
    // The delayed close is dropped when give_back_keys ran in between, since the captured count
    // then differs from given_back_; the timer captures this, so the input has to outlive it.
    runtime->after(*keys_read_after, [this, window = *focused, given_back = given_back_] {
      if (given_back_ == given_back) (void)desktop->close_selected_tab(window);
    });
  }
  return {};
}

void FakeInput::give_back_keys() {
  events.push_back("give back keys");
  // Each call invalidates every delayed chord still waiting on the timer.
  ++given_back_;
}

std::vector<platform::ScreenWindow> FakeInput::screen_windows() { return windows; }

}  // namespace wimbler::fake
