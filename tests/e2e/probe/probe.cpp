// A small program on the real GTK/WebKit host for the end-to-end tests. It takes one JSON order per
// line on standard input and writes one JSON line per happening on standard output:
//   {"op":"open","label":..,"page":..,"w":..,"h":..,"at":"bottom-left"|"x":..,"y":.., "transparent":true,...}
//   {"op":"emit","label":..,"event":..,"payload":..}       (sent from the input thread)
//   {"op":"ignore","label":..,"on":true|false}
//   {"op":"where","label":..}  -> {"kind":"where","x":..,"y":..,"scale":..,"area":[x,y,w,h]}
//   {"op":"bench","label":..,"events":N}                    -> emits N events from the input thread
//   {"op":"exit","code":0}, {"op":"restart"}, {"op":"close","label":..}, {"op":"move",..}
//   {"op":"loop","label":..,"root":..,"pet":"dog","clip":[x,y,w,h],"left":..,"shape":..,"frame":N,"freeze":..,
//    "beneath":..}
//        -> {"kind":"loop","ok":..,"error":..,"frame":..}: the pet's sleep sheet read from the folder root
//        (root/loops/...), drawn by the window over its page (with beneath, beneath it); with freeze,
//        stopped on its first frame
//   {"op":"loop-frame"|"rest"|"wake"|"awake"|"script","label":..,"script":..}
//        -> {"kind":<op>,"ok":..,"error":..,"frame":..}: loop_frame, rest_page, wake_page, page_awake,
//        evaluate_script
// The pointer a window reports while its page rests: {"kind":"pointer","what":"pressed"|"moved"|
// "released","label":..,"x":..,"y":..,"double":..}; the first move after a press starts a drag of the
// window ({"kind":"dragging","ok":..}).
// Page commands: "echo" replies with its arguments, "fail" rejects with args.text, "report" prints
// args; every call is printed first. Anything else is not found.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "pet/sleep_loop.hpp"
#include "platform/linux/gtk_host.hpp"
#include "platform/linux/tray_indicator.hpp"

namespace wimbler::embedded {
const platform::AssetTable& probe_assets();
}

namespace {

using nlohmann::json;
using namespace wimbler;

std::mutex out_mutex;

void say(const json& line) {
  std::lock_guard lock(out_mutex);
  std::fputs((line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n").c_str(), stdout);
  std::fflush(stdout);
}

platform::WindowSpec window_spec(platform::Framework& fw, const json& order) {
  platform::WindowSpec spec;
  spec.label = order.value("label", "main");
  spec.page = order.value("page", "bridge.html");
  spec.title = order.value("title", spec.label);
  spec.size = {order.value("w", 400.0), order.value("h", 300.0)};
  spec.transparent = order.value("transparent", false);
  spec.decorations = order.value("decorations", true);
  spec.always_on_top = order.value("on_top", false);
  spec.skip_taskbar = order.value("skip_taskbar", false);
  spec.focus_on_create = order.value("focus", true);
  spec.resizable = order.value("resizable", true);
  spec.autoplay = true;
  if (order.value("at", "") == "bottom-left") {
    const auto monitor = fw.screens.primary_monitor();
    const double scale = monitor ? monitor->scale : 1.0;
    const auto area = monitor ? monitor->work_area : platform::PhysicalRect{0, 0, 1280, 720};
    spec.position = platform::LogicalPoint{area.x / scale, (area.y + area.height) / scale - spec.size.height};
  } else if (order.contains("x")) {
    spec.position = platform::LogicalPoint{order.value("x", 0.0), order.value("y", 0.0)};
  }
  return spec;
}

platform::Menu menu_from(const json& items) {
  platform::Menu menu;
  for (const auto& j : items) {
    const std::string kind = j.value("kind", "plain");
    if (kind == "separator") {
      menu.push_back(platform::MenuItem::separator());
    } else if (kind == "submenu") {
      menu.push_back(platform::MenuItem::submenu(j.value("text", ""), menu_from(j.value("items", json::array()))));
    } else if (kind == "check") {
      menu.push_back(platform::MenuItem::check(j.value("id", ""), j.value("text", ""), j.value("enabled", true),
                                               j.value("checked", false)));
    } else {
      menu.push_back(platform::MenuItem::plain(j.value("id", ""), j.value("text", ""), j.value("enabled", true)));
    }
  }
  return menu;
}

json menu_to(const platform::Menu& menu) {
  json out = json::array();
  for (const auto& item : menu) {
    static const char* kinds[] = {"plain", "check", "submenu", "separator"};
    json j{{"kind", kinds[static_cast<int>(item.kind)]}};
    if (item.kind != platform::MenuItem::Kind::Separator) {
      j["text"] = item.text;
      if (item.kind != platform::MenuItem::Kind::Submenu) {
        j["id"] = item.id;
        j["enabled"] = item.enabled;
      }
    }
    if (item.kind == platform::MenuItem::Kind::Check) j["checked"] = item.checked;
    if (item.kind == platform::MenuItem::Kind::Submenu) j["items"] = menu_to(item.items);
    out.push_back(j);
  }
  return out;
}

// The files of a folder as assets: "/loops/x.png" is <root>/loops/x.png.
class FolderAssets final : public platform::Assets {
 public:
  explicit FolderAssets(std::string root) : root_(std::move(root)) {}
  std::optional<platform::Asset> find(std::string_view path) const override {
    std::ifstream in(root_ + std::string(path), std::ios::binary);
    if (!in) return std::nullopt;
    auto bytes =
        std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return platform::Asset{platform::mime_type_for(path), bytes, *bytes};
  }

 private:
  std::string root_;
};

json show_loop(platform::Framework& fw, const std::string& label, const json& order) {
  const auto sheet = sleep_loop_sheet(FolderAssets(order.value("root", "")), order.value("pet", "dog"));
  if (!sheet) return {{"kind", "loop"}, {"ok", false}, {"error", sheet.error()}};
  const auto clip = order.value("clip", std::vector<double>{});
  if (clip.size() != 4) return {{"kind", "loop"}, {"ok", false}, {"error", "clip is not [x, y, w, h]"}};
  platform::LoopPlacement placement;
  placement.clip_box = {clip[0], clip[1], clip[2], clip[3]};
  placement.mirrored = order.value("left", false);
  placement.shape = order.value("shape", false);
  placement.first_frame = order.value("frame", 0);
  placement.beneath = order.value("beneath", false);
  Status shown = fw.windows.prepare_loop(label, *sheet);
  if (shown) shown = fw.windows.show_loop(label, *sheet, placement);
  json line{{"kind", "loop"}, {"ok", shown.ok()}, {"error", shown.ok() ? "" : shown.error()}};
  if (shown && order.value("freeze", false)) {
    // On the event-loop thread: no frame of the loop's clock can come between the show and this.
    const auto frame = fw.windows.freeze_loop(label);
    line["frame"] = frame ? json(*frame) : json(nullptr);
  }
  return line;
}

linux_platform::GtkHost* the_host = nullptr;

void handle_order(platform::Framework& fw, const json& order) {
  const std::string op = order.value("op", "");
  const std::string label = order.value("label", "main");
  if (op == "open") {
    auto spec = window_spec(fw, order);
    const auto made = fw.windows.create(spec);
    say({{"kind", "opened"}, {"label", label}, {"ok", made.ok()}, {"error", made.ok() ? "" : made.error()}});
    if (made && order.value("ignore", false)) (void)fw.windows.set_ignore_cursor_events(label, true);
  } else if (op == "emit") {
    const auto sent = fw.pages.emit_to(label, order.value("event", "ev"), order.value("payload", json()));
    if (!sent) say({{"kind", "emit-failed"}, {"error", sent.error()}});
  } else if (op == "bench") {
    const int n = order.value("events", 1000);
    const std::string event = order.value("event", "bench");
    for (int i = 0; i < n; ++i) (void)fw.pages.emit_to(label, event, i);
  } else if (op == "ignore") {
    const auto done = fw.windows.set_ignore_cursor_events(label, order.value("on", true));
    say({{"kind", "ignored"}, {"ok", done.ok()}});
  } else if (op == "where") {
    const auto pos = fw.windows.outer_position(label);
    const auto scale = fw.windows.scale_factor(label);
    const auto area = fw.windows.current_monitor(label);
    json line{{"kind", "where"}, {"ok", pos.ok() && scale.ok() && area.ok()}};
    if (pos && scale && area) {
      line["x"] = pos->x;
      line["y"] = pos->y;
      line["scale"] = *scale;
      line["area"] = {area->work_area.x, area->work_area.y, area->work_area.width, area->work_area.height};
    }
    say(line);
  } else if (op == "tray") {
    platform::TraySpec spec;
    spec.id = order.value("id", "main");
    spec.title = order.value("title", "");
    spec.menu = menu_from(order.value("menu", json::array()));
    spec.on_menu_event = [&fw](const std::string& item) {
      say({{"kind", "menu"}, {"id", item}, {"on_loop", fw.loop.on_event_loop_thread()}});
    };
    const auto made = fw.tray.create(std::move(spec));
    say({{"kind", "tray-created"}, {"ok", made.ok()}, {"error", made.ok() ? "" : made.error()}});
  } else if (op == "tray-set") {
    const std::string id = order.value("id", "main");
    const auto menu = fw.tray.set_menu(id, menu_from(order.value("menu", json::array())));
    const auto title = fw.tray.set_title(id, order.value("title", ""));
    say({{"kind", "tray-set"}, {"ok", menu.ok() && title.ok()}});
  } else if (op == "tray-read" || op == "tray-click") {
    const std::string id = order.value("id", "main");
    auto* tray = the_host->tray_indicator();
    if (op == "tray-click") {
      const auto clicked = tray->activate(id, order.value("item", ""));
      say({{"kind", "tray-clicked"}, {"ok", clicked.ok()}, {"error", clicked.ok() ? "" : clicked.error()}});
    } else {
      const auto menu = tray->installed_menu(id);
      const auto title = tray->title(id);
      say({{"kind", "tray"}, {"menu", menu ? menu_to(*menu) : json()}, {"title", title ? *title : ""}});
    }
  } else if (op == "exit") {
    fw.run.request_exit(order.value("code", 0));
  } else if (op == "screens") {
    const auto cursor = fw.screens.cursor_position();
    const auto primary = fw.screens.primary_monitor();
    json line{{"kind", "screens"}, {"monitors", fw.screens.monitors().size()}};
    if (cursor) line["cursor"] = {cursor->x, cursor->y};
    if (primary) {
      line["scale"] = primary->scale;
      line["work_area"] = {primary->work_area.x, primary->work_area.y, primary->work_area.width,
                           primary->work_area.height};
    }
    say(line);
  } else if (op == "restart") {
    fw.run.request_restart();
  } else if (op == "close") {
    const auto closed = fw.windows.close(label);
    say({{"kind", "closed"}, {"ok", closed.ok()}});
  } else if (op == "move") {
    const auto moved = fw.windows.set_position(label, {order.value("x", 0.0), order.value("y", 0.0)});
    say({{"kind", "moved"}, {"ok", moved.ok()}});
  } else if (op == "loop") {
    say(show_loop(fw, label, order));
  } else if (op == "loop-frame" || op == "rest" || op == "wake" || op == "awake" || op == "script") {
    Result<int> done = 0;
    Status status;
    if (op == "loop-frame") {
      done = fw.windows.loop_frame(label);
    } else if (op == "rest") {
      status = fw.windows.rest_page(label);
    } else if (op == "wake") {
      status = fw.windows.wake_page(label);
    } else if (op == "awake") {
      status = fw.windows.page_awake(label);
    } else {
      status = fw.windows.evaluate_script(label, order.value("script", ""));
    }
    if (!status) done = fail(status.error());
    json line{{"kind", op}, {"ok", done.ok()}, {"error", done.ok() ? "" : done.error()}};
    if (done && op == "loop-frame") line["frame"] = *done;
    say(line);
  } else {
    say({{"kind", "unknown-order"}, {"op", op}});
  }
}

}  // namespace

int main(int argc, char** argv) {
  linux_platform::GtkHost host(argc, argv, embedded::probe_assets());
  the_host = &host;
  platform::AppCallbacks callbacks;
  auto answer = [](const platform::CommandCall& call) -> platform::CommandReply {
    say({{"kind", "call"}, {"window", call.window}, {"command", call.command}});
    if (call.command == "echo") return platform::PageValue(call.args);
    if (call.command == "fail") return fail(call.args.value("text", ""));
    if (call.command == "report") {
      say({{"kind", "report"}, {"window", call.window}, {"data", call.args}});
      return platform::PageValue(nullptr);
    }
    return fail(platform::command_not_found_text(call.command));
  };
  callbacks.invoke = [answer](const platform::CommandCall& call, platform::Reply reply) {
    if (call.command == "echo_later") {
      // Settled from another thread, after the handler has returned.
      std::thread([reply, value = call.args] { reply.resolve(value); }).detach();
      return;
    }
    reply.settle(answer(call));
  };
  callbacks.on_window_event = [](platform::Framework& fw, platform::WindowEvent& event) {
    static const char* names[] = {"pressed", "moved", "released"};
    static bool drag_next = false;
    const auto kind = event.kind();
    if (kind != platform::WindowEventKind::PointerPressed && kind != platform::WindowEventKind::PointerMoved &&
        kind != platform::WindowEventKind::PointerReleased) {
      return;
    }
    const auto& at = event.pointer();
    say({{"kind", "pointer"},
         {"what", names[static_cast<int>(kind) - static_cast<int>(platform::WindowEventKind::PointerPressed)]},
         {"label", event.label()}, {"x", at.x}, {"y", at.y}, {"double", at.double_click}});
    if (kind == platform::WindowEventKind::PointerPressed) drag_next = true;
    if (kind == platform::WindowEventKind::PointerMoved && drag_next) {
      drag_next = false;
      const auto dragging = fw.windows.start_dragging(event.label());
      say({{"kind", "dragging"}, {"ok", dragging.ok()}});
    }
  };
  callbacks.on_second_instance = [](platform::Framework&, const platform::SecondLaunch& launch) {
    say({{"kind", "second"}, {"args", launch.args}, {"cwd", launch.cwd}});
  };
  callbacks.on_run_event = [](platform::Framework&, platform::RunEvent& event) {
    if (event.kind() == platform::RunEventKind::ExitRequested) {
      say({{"kind", "exit-requested"}, {"code", event.code() ? json(*event.code()) : json(nullptr)}});
      if (!event.code()) event.prevent_exit();
    } else if (event.kind() == platform::RunEventKind::Exit) {
      say({{"kind", "exit"}, {"code", event.code() ? json(*event.code()) : json(nullptr)}});
    }
  };
  callbacks.setup = [](platform::Framework& fw) -> Status {
    std::thread([&fw] {
      std::string line;
      while (std::getline(std::cin, line)) {
        json order = json::parse(line, nullptr, false);
        if (!order.is_object()) continue;
        if (order.value("op", "") == "emit" || order.value("op", "") == "bench") {
          handle_order(fw, order);  // events come from this thread, not the event loop's
        } else {
          fw.loop.post([&fw, order] { handle_order(fw, order); });
        }
      }
    }).detach();
    say({{"kind", "ready"}, {"pid", static_cast<long>(getpid())}});
    return {};
  };
  platform::AppIdentity identity{"com.varneth.wimbler.probe", "Wimbler probe", {"--autostart"}};
  auto code = host.run(identity, std::move(callbacks));
  if (!code) {
    std::fprintf(stderr, "probe: %s\n", code.error().c_str());
    return 1;
  }
  return *code;
}
