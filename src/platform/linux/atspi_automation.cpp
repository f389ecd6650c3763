#include "platform/linux/atspi_automation.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

#include "platform/linux/atspi_bus.hpp"
#include "platform/linux/atspi_extents.hpp"
#include "platform/linux/browser_platform.hpp"
#include "platform/linux/proc_processes.hpp"
#include "platform/linux/serial_executor.hpp"
#include "platform/linux/x11_input.hpp"

namespace wimbler::linux_platform {
namespace {

using atspi::Ref;
using platform::ElementPtr;
using platform::WindowVisualState;
namespace ct = platform::control_type;
namespace role = atspi::role;
namespace state = atspi::state;

// A hung browser must not hold a poll for long: every call waits at most this long.
constexpr std::chrono::milliseconds kCallTimeout{200};
// What is read ahead is used at most this long after it was asked for.
constexpr std::chrono::seconds kReadAheadLasts{1};
using Time = std::chrono::steady_clock::time_point;

int control_type_of(std::uint32_t r) {
  switch (r) {
    case role::kPushButton: return ct::kButton;
    case role::kCheckBox: return 50002;
    case role::kComboBox: return ct::kComboBox;
    case role::kEntry:
    case role::kPasswordText: return ct::kEdit;
    case role::kLink: return 50005;
    case role::kImage: return 50006;
    case role::kListItem: return 50007;
    case role::kList: return 50008;
    case role::kMenu: return 50009;
    case role::kMenuBar: return 50010;
    case role::kMenuItem: return 50011;
    case role::kRadioButton: return 50013;
    case role::kScrollBar: return 50014;
    case role::kSlider: return 50015;
    case role::kStatusBar: return 50017;
    case role::kPageTabList: return 50018;
    case role::kPageTab: return ct::kTabItem;
    case role::kLabel:
    case role::kStatic:
    case role::kText:
    case role::kParagraph: return 50020;
    case role::kToolBar: return 50021;
    case role::kTree: return 50023;
    case role::kTreeItem: return 50024;
    case role::kDocumentWeb:
    case role::kDocumentFrame: return 50030;
    case role::kFrame:
    case role::kWindow:
    case role::kDialog: return 50032;
    case role::kTable: return 50036;
    case role::kSeparator: return 50038;
    default: return 50033;  // pane
  }
}

std::optional<std::uint32_t> role_for(int control_type) {
  switch (control_type) {
    case ct::kTabItem: return role::kPageTab;
    case ct::kEdit: return role::kEntry;
    case ct::kComboBox: return role::kComboBox;
    case ct::kButton: return role::kPushButton;
    default: return std::nullopt;
  }
}

struct Shared {
  Shared(std::shared_ptr<X11Desktop> x, atspi::Bus::Notice notice, MonotonicClock monotonic)
      : x11(std::move(x)), clock(std::move(monotonic)), bus(kCallTimeout, std::move(notice)) {}
  std::shared_ptr<X11Desktop> x11;
  std::uint32_t own_pid = static_cast<std::uint32_t>(getpid());
  // The clock what is read ahead is dated by.
  MonotonicClock clock;

  // Everything below: executor thread only (bus.stop() excepted).
  atspi::Bus bus;
  std::uint64_t generation = 0;  // of the bus connection the caches below belong to
  std::set<std::uint32_t> woken;
  // Counts what clients have changed in applications (actions, focus): values read before one
  // are not used after it.
  std::uint64_t changes = 0;
  // An application's process and toolkit never change while its connection lasts.
  std::unordered_map<std::string, std::uint32_t> pids;
  std::unordered_map<std::string, std::string> toolkits;

  // Connects to the bus when not connected; caches of an earlier connection are dropped.
  Status connect() {
    auto connected = bus.connect();
    if (!connected) return fail("the accessibility service is not available: " + connected.error());
    if (bus.generation() != generation) {
      generation = bus.generation();
      woken.clear();
      pids.clear();
      toolkits.clear();
      verdicts.clear();
    }
    return {};
  }

  Result<std::uint32_t> pid_of(const std::string& bus_name) {
    if (auto it = pids.find(bus_name); it != pids.end()) return it->second;
    auto pid = bus.process_id(bus_name);
    if (!pid) return fail("process id: " + pid.error());
    if (pids.size() > 512) pids.clear();
    pids[bus_name] = *pid;
    return *pid;
  }

  Result<std::string> toolkit_of(const std::string& bus_name) {
    if (auto it = toolkits.find(bus_name); it != toolkits.end()) return it->second;
    auto name = bus.toolkit_name(bus_name);
    if (!name) return fail("toolkit name: " + name.error());
    if (toolkits.size() > 512) toolkits.clear();
    toolkits[bus_name] = *name;
    return *name;
  }

  // Whether an element lies inside a web document, by bus name and path. Where an element lies
  // does not change while it exists; as paths of gone elements may be given to new ones,
  // everything is forgotten once a minute.
  std::unordered_map<std::string, bool>& verdicts_for(const std::string& bus_name) {
    const auto now = std::chrono::steady_clock::now();
    if (now - verdicts_since > std::chrono::seconds(60) || verdict_count() > 20000) {
      verdicts.clear();
      verdicts_since = now;
    }
    return verdicts[bus_name];
  }
  std::size_t verdict_count() const {
    std::size_t n = 0;
    for (const auto& [bus_name, paths] : verdicts) n += paths.size();
    return n;
  }
  std::unordered_map<std::string, std::unordered_map<std::string, bool>> verdicts;
  std::chrono::steady_clock::time_point verdicts_since = std::chrono::steady_clock::now();

  // Searches read ahead (read_ahead), by root and role: what they found outside web documents,
  // with the names and states (tabs) or texts (fields) read with them. Each is used once, and only
  // while nothing was changed since and not long after.
  struct Found {
    Ref ref;
    std::optional<atspi::Bus::NameAndStates> values;
    std::optional<std::string> text;
    Time read_at{};  // when its values or text were asked for
  };
  struct Ahead {
    Ref root;
    std::uint32_t role;
    std::vector<Found> found;
  };
  std::vector<Ahead> ahead;
  std::uint64_t ahead_changes = 0;
  Time ahead_at{};  // when the searches were made

  std::optional<std::vector<Found>> take_ahead(const Ref& root, std::uint32_t role) {
    if (changes != ahead_changes || clock() - ahead_at > kReadAheadLasts) {
      ahead.clear();
      return std::nullopt;
    }
    for (auto it = ahead.begin(); it != ahead.end(); ++it) {
      if (it->role == role && it->root == root) {
        auto found = std::move(it->found);
        ahead.erase(it);
        return found;
      }
    }
    return std::nullopt;
  }

  // Last: the executor thread ends before the rest goes.
  SerialExecutor exec{"wimbler-atspi"};
};

class AtspiElement final : public platform::Element,
                           public platform::SelectionItemPattern,
                           public platform::ValuePattern,
                           public platform::WindowPattern,
                           public platform::InvokePattern,
                           public std::enable_shared_from_this<AtspiElement> {
 public:
  AtspiElement(std::shared_ptr<Shared> s, Ref ref, std::optional<std::uint32_t> role, bool top_level,
               std::uint32_t pid, std::shared_ptr<AtspiElement> frame)
      : s_(std::move(s)), ref_(std::move(ref)), role_(role), top_level_(top_level), pid_(pid),
        frame_(std::move(frame)) {}

  const Ref& ref() const { return ref_; }
  bool is_top_level() const { return top_level_; }
  const std::shared_ptr<AtspiElement>& frame() const { return frame_; }

  Result<std::string> class_name() override {
    return s_->exec.call([&] { return s_->toolkit_of(ref_.bus); });
  }

  // Values read together with those of the other results of one search (asked for at `read_at`),
  // each used once, and only while nothing was changed since and not long after they were read.
  void prefetched(atspi::Bus::NameAndStates values, Time read_at, std::uint64_t changes) {
    prefetch_ = std::move(values);
    name_fetched_ = states_fetched_ = true;
    read_at_ = read_at;
    prefetch_changes_ = changes;
  }
  void prefetched_name(std::string name, Time read_at, std::uint64_t changes) {
    prefetch_.name = std::move(name);
    name_fetched_ = true;
    read_at_ = read_at;
    prefetch_changes_ = changes;
  }
  void prefetched_text(std::string text, Time read_at, std::uint64_t changes) {
    prefetch_text_ = std::move(text);
    text_fetched_ = true;
    read_at_ = read_at;
    prefetch_changes_ = changes;
  }

  Result<std::string> name() override {
    return s_->exec.call([&]() -> Result<std::string> {
      if (fresh(name_fetched_)) return prefetch_.name;
      auto n = s_->bus.name(ref_);
      if (!n) return fail("name: " + n.error());
      return n;
    });
  }

  Result<std::uint32_t> process_id() override {
    if (pid_ != 0) return pid_;
    return s_->exec.call([&] { return s_->pid_of(ref_.bus); });
  }

  Result<int> control_type() override {
    auto r = wire_role();
    if (!r) return fail(r.error());
    return control_type_of(*r);
  }

  Result<bool> is_control_element() override {
    auto r = wire_role();
    if (!r) return fail(r.error());
    return *r != role::kInvalid && *r != role::kRedundantObject;
  }

  Result<bool> same_as(platform::Element& other) override {
    auto* o = dynamic_cast<AtspiElement*>(&other);
    if (o == nullptr) return false;
    return ref_ == o->ref_;
  }

  Result<platform::Rect> bounding_rectangle() override {
    auto extents = s_->exec.call([&]() -> Result<atspi::Extents> {
      auto e = s_->bus.screen_extents(ref_);
      if (!e) return fail("extents: " + e.error());
      return e;
    });
    if (!extents) return fail(extents.error());
    // Chromium reports logical pixels; X11 windows are physical. The factor follows from the
    // width of the frame's X window.
    const double f = top_level_ ? factor_for(*extents) : (frame_ ? frame_->factor() : 1.0);
    return rect_of_extents(*extents, f);
  }

  Result<bool> is_offscreen() override {
    auto showing = has_state(state::kShowing);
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
    if (ref_.bus.empty()) return fail("the element has no bus name");
    append(ref_.bus);
    append(ref_.path);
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
    s_->exec.call([&] { ++s_->changes; });
    if (!top_level_) {
      return s_->exec.call([&]() -> Status {
        auto done = s_->bus.grab_focus(ref_);
        if (!done) return fail("grab focus: " + done.error());
        return {};
      });
    }
    auto window = native_window();
    if (!window) return fail(window.error());
    if (!s_->x11->activate(*window, std::chrono::milliseconds(1000))) return fail("the window did not take the focus");
    // Keys go to the browser only once it knows it is active.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    while (true) {
      auto active = has_state(state::kActive);
      if (active && *active) return {};
      if (std::chrono::steady_clock::now() > deadline) return fail("the window did not become active");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  platform::SelectionItemPattern* selection_item() override { return is_role(role::kPageTab) ? this : nullptr; }
  platform::ValuePattern* value_pattern() override {
    return is_role(role::kEntry) || is_role(role::kComboBox) || is_role(role::kPasswordText) ? this : nullptr;
  }
  platform::WindowPattern* window_pattern() override { return top_level_ ? this : nullptr; }
  platform::InvokePattern* invoke_pattern() override { return is_role(role::kPushButton) ? this : nullptr; }

  Result<bool> is_selected() override { return has_state(state::kSelected); }

  Status select() override {
    auto done = do_action("select");
    if (!done.ok()) return fail(done.error());
    return {};
  }

  Result<std::string> value() override {
    return s_->exec.call([&]() -> Result<std::string> {
      if (fresh(text_fetched_)) return prefetch_text_;
      auto t = s_->bus.text(ref_);
      if (!t) return fail("text: " + t.error());
      return t;
    });
  }

  Result<WindowVisualState> visual_state() override {
    auto iconified = has_state(state::kIconified);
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

  Status set_visual_state(WindowVisualState visual) override {
    if (visual != WindowVisualState::normal) return fail("only restoring is supported");
    s_->exec.call([&] { ++s_->changes; });
    auto window = native_window();
    if (!window) return fail(window.error());
    if (!s_->x11->activate(*window, std::chrono::milliseconds(500))) return fail("the window was not restored");
    return {};
  }

  platform::InvokeResult invoke() override {
    using platform::InvokeOutcome;
    // A close button that is not showing (narrow background tabs) reports success and does nothing.
    auto showing = has_state(state::kShowing);
    if (!showing) return {InvokeOutcome::not_sent, showing.error()};
    if (!*showing) return {InvokeOutcome::not_sent, "the button is not showing"};
    return do_action("invoke");
  }

  double factor() {
    if (factor_) return *factor_;
    auto extents = s_->exec.call([&] { return s_->bus.screen_extents(ref_); });
    factor_ = extents ? factor_for(*extents) : 1.0;
    return *factor_;
  }

 private:
  double factor_for(const atspi::Extents& extents) {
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

  Result<std::uint32_t> wire_role() {
    if (role_) return *role_;
    auto r = s_->exec.call([&]() -> Result<std::uint32_t> {
      auto got = s_->bus.role(ref_);
      if (!got) return fail("role: " + got.error());
      return got;
    });
    if (r) role_ = *r;
    return r;
  }

  bool is_role(std::uint32_t wanted) {
    auto r = wire_role();
    return r && *r == wanted;
  }

  // Whether the prefetched value behind `flag` may still be used; it is used up at once.
  bool fresh(bool& flag) {
    const bool usable = flag && s_->changes == prefetch_changes_ && s_->clock() - read_at_ < kReadAheadLasts;
    flag = false;
    return usable;
  }

  Result<bool> has_state(unsigned wanted) {
    return s_->exec.call([&]() -> Result<bool> {
      if (fresh(states_fetched_)) {
        if (prefetch_.states.has(state::kDefunct)) return fail("the element is gone");
        return prefetch_.states.has(wanted);
      }
      auto set = s_->bus.states(ref_);
      if (!set) return fail("states: " + set.error());
      if (set->has(state::kDefunct)) return fail("the element is gone");
      return set->has(wanted);
    });
  }

  // Action 0 is what a click does: "doDefault" in Chromium, "switch" on Firefox's tabs, "press"
  // on buttons.
  platform::InvokeResult do_action(const char* what) {
    return s_->exec.call([&]() -> platform::InvokeResult {
      ++s_->changes;
      auto done = s_->bus.do_action(ref_, 0);
      if (!done.ok()) done.failure = std::string(what) + ": " + done.failure;
      return done;
    });
  }

  std::shared_ptr<Shared> s_;
  Ref ref_;
  std::optional<std::uint32_t> role_;
  bool top_level_;
  std::uint32_t pid_;
  std::shared_ptr<AtspiElement> frame_;
  std::optional<double> factor_;
  atspi::Bus::NameAndStates prefetch_;
  std::uint64_t prefetch_changes_ = 0;
  Time read_at_{};  // when the prefetched values were asked for
  bool name_fetched_ = false;
  bool states_fetched_ = false;
  std::string prefetch_text_;
  bool text_fetched_ = false;
};

class AtspiClient final : public platform::Automation {
 public:
  explicit AtspiClient(std::shared_ptr<Shared> s) : s_(std::move(s)) {}

  Result<std::vector<ElementPtr>> top_level_windows() override {
    return s_->exec.call([&]() -> Result<std::vector<ElementPtr>> {
      auto apps = s_->bus.children(Ref{atspi::kRegistry, atspi::kRootPath});
      if (!apps) return fail("desktop: " + apps.error());
      std::vector<ElementPtr> windows;
      std::vector<std::string> names;
      for (const Ref& app : *apps) names.push_back(app.bus);
      s_->bus.keep_peers_of(names);
      std::vector<Ref> owners;
      std::vector<std::uint32_t> owner_pids;
      for (const Ref& app : *apps) {
        if (app.is_null()) continue;
        auto app_pid = s_->pid_of(app.bus);
        if (!app_pid || *app_pid == s_->own_pid) continue;
        wake(app, *app_pid);
        if (s_->bus.wants_peer(app.bus)) (void)s_->bus.open_peer(app.bus);
        owners.push_back(app);
        owner_pids.push_back(*app_pid);
      }
      // Every application's windows asked for at once; one that did not answer so is asked on its own.
      auto all_frames = s_->bus.children_of_each(owners);
      for (std::size_t i = 0; i < owners.size(); ++i) {
        Result<std::vector<Ref>> frames = all_frames[i] ? Result<std::vector<Ref>>(std::move(*all_frames[i]))
                                                        : s_->bus.children(owners[i]);
        if (!frames) continue;
        for (Ref& frame : *frames) {
          if (frame.is_null()) continue;
          windows.push_back(
              std::make_shared<AtspiElement>(s_, std::move(frame), std::nullopt, true, owner_pids[i], nullptr));
        }
      }
      return windows;
    });
  }

  Result<std::vector<ElementPtr>> descendants(platform::Element& root, int wanted) override {
    auto* r = dynamic_cast<AtspiElement*>(&root);
    if (r == nullptr) return fail("foreign element");
    auto wanted_role = role_for(wanted);
    if (!wanted_role) return fail("unsupported control type " + std::to_string(wanted));
    // Elements keep the top-level window they lie in, for its pixel factor.
    auto frame = r->is_top_level() ? std::static_pointer_cast<AtspiElement>(r->shared_from_this()) : r->frame();
    auto pid = r->process_id();
    const std::uint32_t owner = pid ? *pid : 0;
    return s_->exec.call([&]() -> Result<std::vector<ElementPtr>> {
      if (auto ahead = s_->take_ahead(r->ref(), *wanted_role)) {
        std::vector<ElementPtr> out;
        for (Shared::Found& f : *ahead) {
          auto e = std::make_shared<AtspiElement>(s_, std::move(f.ref), *wanted_role, false, owner, frame);
          if (f.values) e->prefetched(std::move(*f.values), f.read_at, s_->ahead_changes);
          if (f.text) e->prefetched_text(std::move(*f.text), f.read_at, s_->ahead_changes);
          out.push_back(std::move(e));
        }
        return out;
      }
      auto found = s_->bus.matches(r->ref(), {*wanted_role});
      if (!found) return fail("collection: " + found.error());
      std::unordered_map<std::string, bool>& inside = s_->verdicts_for(r->ref().bus);
      std::vector<ElementPtr> out;
      std::vector<Ref> refs;
      for (Ref& m : *found) {
        if (m.is_null() || in_document(m, r->ref(), inside)) continue;
        refs.push_back(m);
        out.push_back(std::make_shared<AtspiElement>(s_, std::move(m), *wanted_role, false, owner, frame));
      }
      // Every tab's name and selection are read next (the guard poll, the locator, the closer):
      // asked for all tabs at once, they cost one round trip.
      if (*wanted_role == role::kPageTab) {
        const Time read_at = s_->clock();
        auto values = s_->bus.names_and_states(refs);
        for (std::size_t i = 0; i < out.size(); ++i) {
          if (values[i]) {
            std::static_pointer_cast<AtspiElement>(out[i])->prefetched(std::move(*values[i]), read_at, s_->changes);
          }
        }
      }
      return out;
    });
  }

  void read_names_ahead(const std::vector<ElementPtr>& elements) override {
    std::vector<std::shared_ptr<AtspiElement>> mine;
    std::vector<Ref> refs;
    for (const ElementPtr& e : elements) {
      if (auto a = std::dynamic_pointer_cast<AtspiElement>(e)) {
        refs.push_back(a->ref());
        mine.push_back(std::move(a));
      }
    }
    if (refs.empty()) return;
    s_->exec.call([&] {
      const Time read_at = s_->clock();
      auto names = s_->bus.values({}, {}, refs).names;
      for (std::size_t i = 0; i < mine.size(); ++i) {
        if (names[i]) mine[i]->prefetched_name(std::move(*names[i]), read_at, s_->changes);
      }
    });
  }

  // The searches of every root at once (one round trip, however many browsers), then at once the
  // names and states of every tab and the texts of every field they found.
  void read_ahead(const std::vector<ElementPtr>& roots, const std::vector<int>& control_types) override {
    std::vector<std::uint32_t> roles;
    for (int type : control_types) {
      if (auto r = role_for(type)) roles.push_back(*r);
    }
    std::vector<atspi::Bus::Search> searches;
    for (const ElementPtr& root : roots) {
      auto* r = dynamic_cast<AtspiElement*>(root.get());
      if (r == nullptr) continue;
      for (std::uint32_t role : roles) searches.push_back({r->ref(), {role}});
    }
    if (searches.empty()) return;
    s_->exec.call([&] {
      s_->ahead.clear();
      const Time searched_at = s_->clock();
      auto found = s_->bus.matches_of_each(searches);
      std::vector<Shared::Ahead> ahead;
      std::vector<Ref> tabs;
      std::vector<Ref> fields;
      for (std::size_t i = 0; i < searches.size(); ++i) {
        if (!found[i]) continue;
        const atspi::Bus::Search& search = searches[i];
        std::unordered_map<std::string, bool>& inside = s_->verdicts_for(search.root.bus);
        Shared::Ahead entry{search.root, search.roles.front(), {}};
        for (Ref& m : *found[i]) {
          if (m.is_null() || in_document(m, search.root, inside)) continue;
          entry.found.push_back(Shared::Found{std::move(m), std::nullopt, std::nullopt});
        }
        const bool is_tab = entry.role == role::kPageTab;
        std::size_t n = 0;
        for (const Shared::Found& f : entry.found) {
          if (is_tab) {
            tabs.push_back(f.ref);
          } else if (n++ < kFieldsReadAhead) {
            fields.push_back(f.ref);
          }
        }
        ahead.push_back(std::move(entry));
      }
      const Time read_at = s_->clock();
      auto values = s_->bus.values(tabs, fields);
      std::size_t next_tab = 0;
      std::size_t next_field = 0;
      for (Shared::Ahead& entry : ahead) {
        const bool is_tab = entry.role == role::kPageTab;
        std::size_t n = 0;
        for (Shared::Found& f : entry.found) {
          f.read_at = read_at;
          if (is_tab) {
            f.values = std::move(values.names_and_states[next_tab++]);
          } else if (n++ < kFieldsReadAhead) {
            f.text = std::move(values.texts[next_field++]);
          }
        }
      }
      s_->ahead = std::move(ahead);
      s_->ahead_changes = s_->changes;
      s_->ahead_at = searched_at;
    });
  }

 private:
  // A window shows few fields; the texts of more than these are read when asked.
  static constexpr std::size_t kFieldsReadAhead = 8;

  // Chromium shows its tree only after a client has read its application's attributes once (as a
  // screen reader does on start), and reports its windows' ACTIVE state only once a client has
  // asked for its application's address. That address, where the application serves one, also
  // spares every later call the bus daemon's hop.
  void wake(const Ref& app, std::uint32_t pid) {
    if (s_->woken.count(pid)) return;
    if (!s_->bus.read_attributes(app)) return;
    // Toolkits without an address of their own are read all the same. One whose address was
    // refused, or whose connection waits for its next try, was asked already.
    if (s_->bus.wants_peer(app.bus)) (void)s_->bus.open_peer(app.bus);
    if (s_->woken.size() > 512) s_->woken.clear();  // processes come and go; reading again is harmless
    s_->woken.insert(pid);
  }

  // Whether `a` lies inside a web document, walking up its ancestors to root. Every element met
  // on the way keeps its verdict, so the next tab of the same strip costs one step, and a known
  // element none. (Documents come and go as pages load, so each ancestor's own role decides.)
  bool in_document(const Ref& a, const Ref& root, std::unordered_map<std::string, bool>& known) {
    if (auto it = known.find(a.path); it != known.end()) return it->second;
    std::vector<std::string> chain{a.path};
    bool verdict = false;
    Ref current = a;
    for (int depth = 0; depth < 64; ++depth) {
      auto parent = s_->bus.parent(current);
      if (!parent || parent->is_null()) break;
      if (parent->path == root.path) break;
      if (auto it = known.find(parent->path); it != known.end()) {
        verdict = it->second;
        break;
      }
      auto r = s_->bus.role(*parent);
      if (r && *r == role::kDocumentWeb) {
        known[parent->path] = true;
        verdict = true;
        break;
      }
      chain.push_back(parent->path);
      current = std::move(*parent);
    }
    for (const auto& p : chain) known[p] = verdict;
    return verdict;
  }

  std::shared_ptr<Shared> s_;
};

class AtspiService final : public platform::AutomationService {
 public:
  AtspiService(std::shared_ptr<X11Desktop> x11, atspi::Bus::Notice notice, MonotonicClock monotonic)
      : s_(std::make_shared<Shared>(std::move(x11), std::move(notice), std::move(monotonic))) {}

  Result<std::unique_ptr<platform::Automation>> create_client() override {
    auto connected = s_->exec.call([&] { return s_->connect(); });
    if (!connected) return fail(connected.error());
    return std::unique_ptr<platform::Automation>(std::make_unique<AtspiClient>(s_));
  }

  Status with_client(const std::function<void(platform::Automation&)>& operation) override {
    return s_->exec.call([&]() -> Status {
      auto connected = s_->connect();
      if (!connected) return connected;
      AtspiClient client(s_);
      operation(client);
      return {};
    });
  }

  Status enable_accessibility() override {
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (bus == nullptr) {
      std::string text = "session bus: ";
      text += err != nullptr ? err->message : "unavailable";
      if (err != nullptr) g_error_free(err);
      return fail(text);
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
    g_object_unref(bus);
    if (reply == nullptr) {
      std::string text = "turning accessibility on: ";
      text += err != nullptr ? err->message : "failed";
      if (err != nullptr) g_error_free(err);
      return fail(text);
    }
    g_variant_unref(reply);
    return {};
  }

  // The bus refuses every call from now on, so the job on the executor and those queued behind it
  // end at their next call.
  void stop() override { s_->bus.stop(); }

 private:
  std::shared_ptr<Shared> s_;
};

}  // namespace

std::unique_ptr<platform::AutomationService> make_atspi_automation(std::shared_ptr<X11Desktop> x11,
                                                                   std::function<void(const std::string&)> notice,
                                                                   MonotonicClock clock) {
  if (!clock) clock = [] { return std::chrono::steady_clock::now(); };
  return std::make_unique<AtspiService>(std::move(x11), std::move(notice), std::move(clock));
}

BrowserPlatform make_browser_platform(std::function<void(const std::string&)> notice) {
  if (!notice) notice = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  auto x11 = std::make_shared<X11Desktop>();
  return BrowserPlatform{make_atspi_automation(x11, std::move(notice)), make_x11_input(x11), make_proc_processes()};
}

}  // namespace wimbler::linux_platform
