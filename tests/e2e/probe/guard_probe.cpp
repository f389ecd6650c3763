// A small command-line window onto browser inspection, for the end-to-end tests: each command
// runs the real Linux platform against the browsers on the current desktop and prints one JSON
// object on standard output.
//
//   guard_probe windows                  windows, tabs, selection, address bars, timings
//   guard_probe select EXE TEXT          selects the first tab whose name contains TEXT
//   guard_probe close-button EXE TEXT    invokes that tab's close button
//   guard_probe ctrl-w EXE               restores the window if minimised, focuses it, sends Ctrl+W
//   guard_probe running                  the command running_browsers, answered off this thread
//   guard_probe poll N                   N guard-poll equivalents; prints each one's milliseconds
//   guard_probe aged TEXT TAKEN ASKED    on a virtual clock: the tab search of the window whose name
//                                        contains TEXT read ahead at 0 ms, its tabs taken at TAKEN
//                                        ms, their selection asked at ASKED ms

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "guard/browser_tabs.hpp"
#include "browser_visibility.hpp"
#include "guard/browser_windows.hpp"
#include "guard/running_browsers.hpp"
#include "guard/tab_access.hpp"
#include "platform/linux/asio_runtime.hpp"
#include "platform/linux/atspi_automation.hpp"
#include "platform/linux/browser_platform.hpp"

using namespace wimbler;
using nlohmann::json;

namespace {

struct Probe {
  linux_platform::BrowserPlatform platform = linux_platform::make_browser_platform();
  BrowserAccess access{*platform.automation, *platform.processes, PROCESS_NAME_CACHE};
};

const SleepFn kSleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Chromium 156 can crash when an accessibility client leaves the bus while it closes a tab. The
// program stays connected for its whole life; the probe stays a moment after closing something.
void linger() { std::this_thread::sleep_for(std::chrono::milliseconds(1000)); }

int fail_with(const std::string& text) {
  std::cout << json{{"error", text}}.dump() << std::endl;
  return 1;
}

std::optional<BrowserWindow> window_of(std::vector<BrowserWindow>& windows, const std::string& exe) {
  for (auto& w : windows) {
    if (w.exe == exe) return w;
  }
  return std::nullopt;
}

platform::ElementPtr tab_named(platform::Automation& client, BrowserWindow& w, const std::string& text) {
  for (auto& t : find_tab_items(client, *w.element)) {
    if (t->name().value_or("").find(text) != std::string::npos) return t;
  }
  return nullptr;
}

int windows(Probe& p) {
  const auto start = std::chrono::steady_clock::now();
  auto client = create_automation(p.access.automation);
  if (!client) return fail_with(client.error());
  std::vector<std::uint32_t> seen;
  auto list = list_browser_windows(**client, p.access, &seen);
  json out = json::array();
  for (auto& w : list) {
    json tabs = json::array();
    for (auto& t : find_tab_items(**client, *w.element)) {
      json tab{{"name", t->name().value_or("")}, {"selected", is_tab_selected(*t)}};
      if (auto r = t->bounding_rectangle()) tab["rect"] = {r->left, r->top, r->right, r->bottom};
      tab["offscreen"] = t->is_offscreen().value_or(true);
      json buttons = json::array();
      for (auto& b : find_descendants(**client, *t, platform::control_type::kButton)) {
        buttons.push_back(b->name().value_or(""));
      }
      tab["buttons"] = buttons;
      tabs.push_back(tab);
    }
    json entry{{"exe", w.exe}, {"title", w.title}, {"pid", w.pid}, {"tabs", tabs}};
    if (auto addr = read_address_bar(**client, *w.element)) entry["address"] = *addr;
    if (auto* pattern = w.element->window_pattern()) {
      if (auto s = pattern->visual_state()) entry["state"] = static_cast<int>(*s);
    }
    if (auto nw = w.element->native_window()) entry["native_window"] = *nw;
    if (auto r = w.element->bounding_rectangle()) entry["rect"] = {r->left, r->top, r->right, r->bottom};
    out.push_back(entry);
  }
  json result{{"windows", out}, {"ms", ms_since(start)}};
  if (auto text = unseen_browsers_text(seen, p.platform.input->screen_windows(), p.access)) result["unseen"] = *text;
  std::cout << result.dump() << std::endl;
  return 0;
}

int select(Probe& p, const std::string& exe, const std::string& text) {
  auto client = create_automation(p.access.automation);
  if (!client) return fail_with(client.error());
  auto list = list_browser_windows(**client, p.access);
  auto w = window_of(list, exe);
  if (!w) return fail_with("no window of " + exe);
  auto tab = tab_named(**client, *w, text);
  if (!tab) return fail_with("no tab " + text);
  auto r = select_tab(*tab);
  const char* outcome = r.outcome == SelectOutcome::selected              ? "selected"
                        : r.outcome == SelectOutcome::pattern_unavailable ? "pattern unavailable"
                                                                          : "failed";
  std::cout << json{{"outcome", outcome}, {"error", r.error}}.dump() << std::endl;
  return 0;
}

int close_button(Probe& p, const std::string& exe, const std::string& text) {
  auto client = create_automation(p.access.automation);
  if (!client) return fail_with(client.error());
  auto list = list_browser_windows(**client, p.access);
  auto w = window_of(list, exe);
  if (!w) return fail_with("no window of " + exe);
  auto tab = tab_named(**client, *w, text);
  if (!tab) return fail_with("no tab " + text);
  auto buttons = find_descendants(**client, *tab, platform::control_type::kButton);
  if (buttons.empty()) return fail_with("no button");
  auto* invoke = buttons.back()->invoke_pattern();
  if (invoke == nullptr) return fail_with("no invoke pattern");
  auto done = invoke->invoke();
  linger();
  using platform::InvokeOutcome;
  const char* outcome = done.outcome == InvokeOutcome::done         ? "done"
                        : done.outcome == InvokeOutcome::refused    ? "refused"
                        : done.outcome == InvokeOutcome::unanswered ? "unanswered"
                                                                    : "not sent";
  // The window's tabs a second later: none read (null) when the list cannot be read.
  json tabs_after = nullptr;
  if (auto items = read_tab_items(**client, *w->element)) {
    tabs_after = json::array();
    for (auto& t : *items) tabs_after.push_back(t->name().value_or(""));
  }
  std::cout << json{{"invoked", done.ok()},
                    {"outcome", outcome},
                    {"button", buttons.back()->name().value_or("")},
                    {"error", done.error()},
                    {"tabs_after", tabs_after}}
                   .dump()
            << std::endl;
  return 0;
}

int ctrl_w(Probe& p, const std::string& exe) {
  auto client = create_automation(p.access.automation);
  if (!client) return fail_with(client.error());
  auto list = list_browser_windows(**client, p.access);
  auto w = window_of(list, exe);
  if (!w) return fail_with("no window of " + exe);
  json out;
  if (auto* pattern = w->element->window_pattern()) {
    out["state_before"] = static_cast<int>(pattern->visual_state().value_or(platform::WindowVisualState::normal));
  }
  restore_if_minimized(*w->element, kSleep);
  auto first = w->element->set_focus();
  auto second = first ? w->element->set_focus() : first;
  if (!second) return fail_with("focus: " + second.error());
  auto sent = p.platform.input->send_key_chord({"Control_L", "w"}, std::chrono::milliseconds(20));
  out["sent"] = sent.ok();
  out["error"] = sent.error();
  linger();
  p.platform.input->give_back_keys();
  std::cout << out.dump() << std::endl;
  return 0;
}

int running(Probe& p) {
  auto runtime = linux_platform::make_asio_runtime(1, 1);
  std::mutex m;
  std::condition_variable cv;
  std::optional<std::string> reply;
  const auto caller = std::this_thread::get_id();
  bool other_thread = false;
  const auto start = std::chrono::steady_clock::now();
  // As the command table runs it: on the blocking pool, the caller not waiting.
  runtime->spawn_blocking([&] {
    const std::string text = running_browsers(p.access).dump();
    std::lock_guard lock(m);
    other_thread = std::this_thread::get_id() != caller;
    reply = text;
    cv.notify_all();
  });
  const double returned_ms = ms_since(start);
  std::unique_lock lock(m);
  if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return reply.has_value(); })) return fail_with("no reply");
  std::cout << json{{"reply", json::parse(*reply)}, {"other_thread", other_thread}, {"returned_ms", returned_ms}}.dump()
            << std::endl;
  return 0;
}

int poll(Probe& p, int runs) {
  json times = json::array();
  json parts = json::array();
  std::size_t tabs = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto client = create_automation(p.access.automation);
    if (!client) return fail_with(client.error());
    auto list = list_browser_windows(**client, p.access);
    const double listed = ms_since(start);
    tabs = read_browser_tabs(**client, list).size();
    times.push_back(ms_since(start));
    parts.push_back({listed});
    for (auto& w : list) {
      auto t0 = std::chrono::steady_clock::now();
      (void)read_address_bar(**client, *w.element);
      const double a = ms_since(t0);
      t0 = std::chrono::steady_clock::now();
      auto items = find_tab_items(**client, *w.element);
      const double f = ms_since(t0);
      t0 = std::chrono::steady_clock::now();
      for (auto& item : items) {
        (void)item->name();
        (void)is_tab_selected(*item);
      }
      parts.back().push_back({w.exe, a, f, ms_since(t0)});
    }
  }
  std::cout << json{{"ms", times}, {"tabs", tabs}, {"parts", parts}}.dump() << std::endl;
  return 0;
}

int aged(const std::string& text, int taken_ms, int asked_ms) {
  std::atomic<int> virtual_ms{0};
  auto service = linux_platform::make_atspi_automation(std::make_shared<linux_platform::X11Desktop>(), {}, [&] {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(virtual_ms.load()));
  });
  auto client = service->create_client();
  if (!client) return fail_with(client.error());
  auto windows = (*client)->top_level_windows();
  if (!windows) return fail_with(windows.error());
  platform::ElementPtr window;
  for (auto& w : *windows) {
    if (w->name().value_or("").find(text) != std::string::npos) window = w;
  }
  if (!window) return fail_with("no window named " + text);
  (*client)->read_ahead({window}, {platform::control_type::kTabItem});
  virtual_ms = taken_ms;
  auto tabs = (*client)->descendants(*window, platform::control_type::kTabItem);
  if (!tabs) return fail_with(tabs.error());
  virtual_ms = asked_ms;
  json selected = json::array();
  for (auto& t : *tabs) selected.push_back(is_tab_selected(*t));
  std::cout << json{{"pid", getpid()}, {"selected", selected}}.dump() << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return fail_with("usage: guard_probe windows|select|close-button|ctrl-w|running|poll ...");
  const std::string command = argv[1];
  Probe p;
  if (command == "windows") return windows(p);
  if (command == "select" && argc == 4) return select(p, argv[2], argv[3]);
  if (command == "close-button" && argc == 4) return close_button(p, argv[2], argv[3]);
  if (command == "ctrl-w" && argc == 3) return ctrl_w(p, argv[2]);
  if (command == "running") return running(p);
  if (command == "poll" && argc == 3) return poll(p, std::stoi(argv[2]));
  if (command == "aged" && argc == 5) return aged(argv[2], std::stoi(argv[3]), std::stoi(argv[4]));
  if (command == "enable-accessibility") {
    auto done = p.platform.automation->enable_accessibility();
    std::cout << json{{"ok", done.ok()}, {"error", done.error()}}.dump() << std::endl;
    return done ? 0 : 1;
  }
  return fail_with("unknown command " + command);
}
