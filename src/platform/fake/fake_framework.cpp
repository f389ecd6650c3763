#include "platform/fake/fake_framework.hpp"

#include <fmt/format.h>

#include "platform/bridge_message.hpp"

namespace wimbler::fake {

// Work is only queued, never run here; once ended is set, post refuses new work and returns false.
bool FakeEventLoop::post(std::function<void()> work) {
  if (ended) return false;
  queue.push_back(std::move(work));
  return true;
}

// Drains until the queue is empty, so work posted by running work runs in the same call and is
// counted: if a posts b, this returns 2.
std::size_t FakeEventLoop::run_posted() {
  std::size_t n = 0;
  while (!queue.empty()) {
    // The item is moved out and popped before it runs, so work that posts more only appends behind
    // it.
    auto work = std::move(queue.front());
    queue.pop_front();
    work();
    ++n;
  }
  return n;
}

// The call is logged even when the label is unknown, so tests see attempts on missing windows too.
// The pointer aims into the map and is good only until that entry is erased.
FakeWindow* FakeWindows::find(const std::string& label, const char* op) {
  calls.push_back(fmt::format("{} {}", op, label));
  const auto it = windows.find(label);
  return it == windows.end() ? nullptr : &it->second;
}

// The call is logged before any check; fail_create wins over the duplicate check. A spec without a
// position starts at a default LogicalPoint.
Status FakeWindows::create(const platform::WindowSpec& spec) {
  calls.push_back("create " + spec.label);
  if (fail_create) return fail(*fail_create);
  if (windows.count(spec.label)) return fail(fmt::format("a window with the label {} already exists", spec.label));
  FakeWindow w;
  w.spec = spec;
  w.visible = spec.visible;
  w.focused = spec.focus_on_create;
  w.size = spec.size;
  w.position = spec.position.value_or(platform::LogicalPoint{});
  windows.emplace(spec.label, std::move(w));
  return {};
}

// Generates label-only operations: #name both logs the call, e.g. "show main", and names the
// method, and body runs only with a found window.
#define FAKE_WINDOW_OP(name, body)                                            \
  Status FakeWindows::name(const std::string& label) {                       \
    FakeWindow* w = find(label, #name);                                      \
    if (!w) return fail(fmt::format("window {} not found", label));          \
    body;                                                                    \
    return {};                                                               \
  }

FAKE_WINDOW_OP(show, w->visible = true)
FAKE_WINDOW_OP(hide, w->visible = false; w->loop.reset())
FAKE_WINDOW_OP(unminimize, w->minimized = false)
FAKE_WINDOW_OP(focus, w->focused = true)
FAKE_WINDOW_OP(raise, ++w->raises)
FAKE_WINDOW_OP(start_dragging, (void)w)
#undef FAKE_WINDOW_OP

Status FakeWindows::close(const std::string& label) {
  // The handler gets a CloseRequested event and may prevent the close; the window is erased only
  // afterwards, so the handler still finds it.
  if (!find(label, "close")) return fail(fmt::format("window {} not found", label));
  platform::WindowEvent event(label, platform::WindowEventKind::CloseRequested);
  if (on_window_event) on_window_event(event);
  if (!event.close_prevented()) windows.erase(label);
  return {};
}

// Unlike close, no event is sent and nothing can keep the window.
Status FakeWindows::destroy(const std::string& label) {
  if (!find(label, "destroy")) return fail(fmt::format("window {} not found", label));
  windows.erase(label);
  return {};
}

Status FakeWindows::set_size(const std::string& label, platform::LogicalSize size) {
  FakeWindow* w = find(label, "set_size");
  if (!w) return fail(fmt::format("window {} not found", label));
  w->size = size;
  return {};
}

Status FakeWindows::set_position(const std::string& label, platform::LogicalPoint position) {
  FakeWindow* w = find(label, "set_position");
  if (!w) return fail(fmt::format("window {} not found", label));
  w->position = position;
  return {};
}

// Scales the logical position and truncates toward zero: x 10.6 at scale 1.5 gives 15.9, reported
// as 15. This read is not logged in calls.
Result<platform::PhysicalPoint> FakeWindows::outer_position(const std::string& label) const {
  const auto it = windows.find(label);
  if (it == windows.end()) return fail(fmt::format("window {} not found", label));
  return platform::PhysicalPoint{static_cast<int>(it->second.position.x * scale),
                                 static_cast<int>(it->second.position.y * scale)};
}

Result<double> FakeWindows::scale_factor(const std::string& label) const {
  if (!windows.count(label)) return fail(fmt::format("window {} not found", label));
  return scale;
}

Result<platform::MonitorArea> FakeWindows::current_monitor(const std::string& label) const {
  if (!windows.count(label)) return fail(fmt::format("window {} not found", label));
  return monitor;
}

Status FakeWindows::prepare_loop(const std::string& label, const platform::LoopSheet& sheet) {
  FakeWindow* w = find(label, "prepare_loop");
  if (!w) return fail(fmt::format("window {} not found", label));
  w->prepared_loop = sheet.name;
  return {};
}

Status FakeWindows::show_loop(const std::string& label, const platform::LoopSheet& sheet,
                              const platform::LoopPlacement& placement) {
  FakeWindow* w = find(label, "show_loop");
  if (!w) return fail(fmt::format("window {} not found", label));
  // The label check comes first, so an unknown window reports not found even with fail_loop set. A
  // new unfrozen loop replaces any shown one.
  if (fail_loop) return fail(*fail_loop);
  w->loop = FakeLoop{sheet, placement, false};
  return {};
}

// Only the first freeze advances first_frame by loop_advance, wrapped by the frame count; later
// calls return the stored frame. A count of zero or less counts as 1 so the modulo never divides
// by zero: first_frame 3, loop_advance 5, 4 frames gives 0.
Result<int> FakeWindows::freeze_loop(const std::string& label) {
  FakeWindow* w = find(label, "freeze_loop");
  if (!w) return fail(fmt::format("window {} not found", label));
  if (!w->loop) return fail("no loop is shown");
  const int frames = w->loop->sheet.frames > 0 ? w->loop->sheet.frames : 1;
  if (!w->loop->frozen) {
    w->loop->frozen = true;
    w->loop->placement.first_frame = (w->loop->placement.first_frame + loop_advance) % frames;
  }
  return w->loop->placement.first_frame;
}

// A running loop uses the same sum without storing it, so freezing lands on the frame that was
// reported just before.
Result<int> FakeWindows::loop_frame(const std::string& label) const {
  const auto it = windows.find(label);
  if (it == windows.end()) return fail(fmt::format("window {} not found", label));
  const auto& loop = it->second.loop;
  if (!loop) return fail("no loop is shown");
  if (loop->frozen) return loop->placement.first_frame;
  const int frames = loop->sheet.frames > 0 ? loop->sheet.frames : 1;
  return (loop->placement.first_frame + loop_advance) % frames;
}

// While resting, evaluate_script fails, emit_to drops events and end_page is ignored; pointer
// events are forwarded from here on.
Status FakeWindows::rest_page(const std::string& label) {
  FakeWindow* w = find(label, "rest_page");
  if (!w) return fail(fmt::format("window {} not found", label));
  if (fail_rest) return fail(*fail_rest);
  w->page_resting = true;
  w->pointer_taken = true;
  return {};
}

// Waking counts a page load but leaves the pointer taken until page_awake.
Status FakeWindows::wake_page(const std::string& label) {
  FakeWindow* w = find(label, "wake_page");
  if (!w) return fail(fmt::format("window {} not found", label));
  w->page_resting = false;
  ++w->page_loads;
  return {};
}

Status FakeWindows::page_awake(const std::string& label) {
  FakeWindow* w = find(label, "page_awake");
  if (!w) return fail(fmt::format("window {} not found", label));
  w->pointer_taken = false;
  return {};
}

// Pointer events reach on_window_event only between rest_page and page_awake; otherwise, and for
// unknown labels, they vanish.
void FakeWindows::pointer(const std::string& label, platform::WindowEventKind kind, platform::PointerSample at) {
  const auto it = windows.find(label);
  if (it == windows.end() || !it->second.pointer_taken) return;
  platform::WindowEvent event(label, kind, at);
  if (on_window_event) on_window_event(event);
}

// Ignored for unknown or resting windows. Input boxes are cleared and the loop is no longer
// beneath before the handler hears of it.
void FakeWindows::end_page(const std::string& label, const std::string& reason) {
  const auto it = windows.find(label);
  if (it == windows.end() || it->second.page_resting) return;
  it->second.input_boxes.clear();
  if (it->second.loop) it->second.loop->placement.beneath = false;
  platform::WindowEvent event(label, platform::WindowEventKind::PageEnded, reason);
  if (on_window_event) on_window_event(event);
}

Status FakeWindows::hide_loop(const std::string& label) {
  FakeWindow* w = find(label, "hide_loop");
  if (!w) return fail(fmt::format("window {} not found", label));
  w->loop.reset();
  return {};
}

Status FakeWindows::set_ignore_cursor_events(const std::string& label, bool ignore) {
  FakeWindow* w = find(label, "set_ignore_cursor_events");
  if (!w) return fail(fmt::format("window {} not found", label));
  w->ignore_cursor = ignore;
  return {};
}

Status FakeWindows::set_input_boxes(const std::string& label, const std::vector<platform::LogicalRect>& boxes) {
  FakeWindow* w = find(label, "set_input_boxes");
  if (!w) return fail(fmt::format("window {} not found", label));
  w->input_boxes = boxes;
  return {};
}

// An unknown label answers false, the same as a window without boxes.
bool FakeWindows::has_input_boxes(const std::string& label) const {
  const auto it = windows.find(label);
  return it != windows.end() && !it->second.input_boxes.empty();
}

Status FakeWindows::evaluate_script(const std::string& label, const std::string& script) {
  FakeWindow* w = find(label, "evaluate_script");
  if (!w) return fail(fmt::format("window {} not found", label));
  if (w->page_resting) return fail("the page rests");
  w->scripts.push_back(script);
  return {};
}

// An event for a resting page succeeds but lands in dropped instead of emitted; both keep the
// payload as JSON and in its page_json form.
Status FakePages::emit_to(const std::string& window, const std::string& event,
                          const platform::PageValue& payload) {
  if (!windows_.exists(window)) return fail(fmt::format("window {} not found", window));
  if (windows_.windows.at(window).page_resting) {
    dropped.push_back({window, event, nlohmann::json(payload), platform::page_json(payload)});
    return {};
  }
  emitted.push_back({window, event, nlohmann::json(payload), platform::page_json(payload)});
  return {};
}

// The reply writes into a shared slot, so a handler that keeps the reply can answer after this
// returns; the slot stays empty until it does.
std::shared_ptr<std::optional<platform::CommandReply>> FakePages::invoke_later(const std::string& window,
                                                                              const std::string& command,
                                                                              nlohmann::json args) {
  auto slot = std::make_shared<std::optional<platform::CommandReply>>();
  platform::Reply reply(command, [slot](platform::CommandReply outcome) { *slot = std::move(outcome); });
  handler(platform::CommandCall{window, command, std::move(args)}, reply);
  return slot;
}

// Only a reply given during the handler call counts; a later one is lost to this caller and it
// fails with "no reply yet".
platform::CommandReply FakePages::invoke(const std::string& window, const std::string& command,
                                         nlohmann::json args) {
  auto slot = invoke_later(window, command, std::move(args));
  if (!*slot) return fail("no reply yet");
  return std::move(**slot);
}

Result<platform::PhysicalPoint> FakeScreens::cursor_position() const {
  if (!cursor) return fail("no pointer");
  return *cursor;
}

// The id is copied before spec is moved into the map. fail_create wins over the duplicate check.
Status FakeTray::create(platform::TraySpec spec) {
  if (fail_create) return fail(*fail_create);
  if (icons.count(spec.id)) return fail(fmt::format("tray icon {} already exists", spec.id));
  const std::string id = spec.id;
  icons.emplace(id, std::move(spec));
  return {};
}

Status FakeTray::set_menu(const std::string& id, const platform::Menu& menu) {
  const auto it = icons.find(id);
  if (it == icons.end()) return fail(fmt::format("tray icon {} not found", id));
  it->second.menu = menu;
  return {};
}

Status FakeTray::set_title(const std::string& id, const std::string& title) {
  const auto it = icons.find(id);
  if (it == icons.end()) return fail(fmt::format("tray icon {} not found", id));
  it->second.title = title;
  return {};
}

namespace {

// A check item flips its own mark when clicked, before the program hears of it (as GTK's do).
void flip_check(platform::Menu& items, const std::string& item_id) {
  // Recurses into every submenu and flips each check item with that id, so duplicate ids all flip.
  for (platform::MenuItem& item : items) {
    if (item.kind == platform::MenuItem::Kind::Check && item.id == item_id) item.checked = !item.checked;
    flip_check(item.items, item_id);
  }
}

}  // namespace

// A click on an unknown icon does nothing. The mark flips before on_menu_event, so the handler
// reads the new state.
void FakeTray::click(const std::string& id, const std::string& item_id) {
  const auto it = icons.find(id);
  if (it == icons.end()) return;
  flip_check(it->second.menu, item_id);
  if (it->second.on_menu_event) it->second.on_menu_event(item_id);
}

// With fail set, enable, disable and is_enabled all fail and enabled keeps its value;
// wimbler::fail is named in full because the member fail hides it.
Status FakeAutostart::enable() {
  if (fail) return wimbler::fail(*fail);
  enabled = true;
  return {};
}

Status FakeAutostart::disable() {
  if (fail) return wimbler::fail(*fail);
  enabled = false;
  return {};
}

Result<bool> FakeAutostart::is_enabled() const {
  if (fail) return wimbler::fail(*fail);
  return enabled;
}

// The URL is recorded even when the open then fails.
Status FakeUrlOpener::open(const std::string& url) {
  opened.push_back(url);
  if (fail) return wimbler::fail(*fail);
  return {};
}

// The MIME type comes from the path; an unknown path gives no asset.
std::optional<platform::Asset> FakeAssets::find(std::string_view path) const {
  const auto it = files.find(path);
  if (it == files.end()) return std::nullopt;
  return platform::Asset{platform::mime_type_for(path), nullptr, it->second};
}

// Builds the framework from this object's own fakes, so tests set and inspect those members
// directly.
FakeFramework::FakeFramework()
    : framework{loop, run, windows, pages, screens, tray, autostart, opener, assets} {}

}  // namespace wimbler::fake
