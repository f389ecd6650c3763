#include "platform/linux/gtk_host.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/linux/app_scheme.hpp"
#include "platform/linux/autostart.hpp"
#include "platform/linux/embedded_assets.hpp"
#include "platform/linux/gtk_event_loop.hpp"
#include "platform/linux/gtk_screens.hpp"
#include "platform/linux/gtk_windows.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/linux/tray_indicator.hpp"
#include "platform/linux/url_opener.hpp"
#include "platform/linux/webkit_bridge.hpp"

namespace wimbler::linux_platform {
namespace {

// Every window's icon, from PNG pictures of several sizes; empty pictures are skipped.
void set_default_window_icons(const std::vector<std::string>& pngs) {
  GList* list = nullptr;
  for (const std::string& png : pngs) {
    if (png.empty()) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) continue;
    const bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
                      gdk_pixbuf_loader_close(loader, nullptr);
    if (GdkPixbuf* picture = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
      list = g_list_append(list, g_object_ref(picture));
    }
    g_object_unref(loader);
  }
  if (list != nullptr) gtk_window_set_default_icon_list(list);
  g_list_free_full(list, g_object_unref);
}

std::string current_folder() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof(buffer)) ? std::string(buffer) : std::string();
}

// The loop's end: exit requests, the final exit and the termination signals.
class Session final : public platform::RunControl {
 public:
  Session(GtkEventLoop& loop, GtkWindows& windows, platform::AppCallbacks& callbacks)
      : loop_(loop), windows_(windows), callbacks_(callbacks) {}

  void attach(platform::Framework* framework) { framework_ = framework; }

  void request_exit(int code) override {
    if (!loop_.post([this, code] { exit_requested(code); })) {
      std::fflush(stdout);  // not every stream: a reader may hold stdin
      std::exit(code);  // the loop is gone: nothing is left to ask
    }
  }
  void request_restart() override { request_exit(platform::RESTART_EXIT_CODE); }

  // Event-loop thread.
  void exit_requested(std::optional<int> code) {
    if (ending_) return;
    platform::RunEvent event(platform::RunEventKind::ExitRequested, code);
    if (callbacks_.on_run_event) callbacks_.on_run_event(*framework_, event);
    if (event.exit_prevented()) return;
    finish(code.value_or(0));
  }

  void finish(int code) {
    if (ending_) return;
    ending_ = true;
    code_ = code;
    platform::RunEvent event(platform::RunEventKind::Exit, code);
    if (callbacks_.on_run_event) callbacks_.on_run_event(*framework_, event);
    windows_.destroy_all();
    gtk_main_quit();
  }

  void fail_setup(const std::string& text) {
    std::fprintf(stderr, "Failed to setup app: %s\n", text.c_str());
    ending_ = true;
    code_ = 1;
    windows_.destroy_all();
    gtk_main_quit();
  }

  static gboolean on_signal(gpointer self) {
    static_cast<Session*>(self)->finish(0);
    return G_SOURCE_CONTINUE;
  }

  int code() const { return code_; }

 private:
  GtkEventLoop& loop_;
  GtkWindows& windows_;
  platform::AppCallbacks& callbacks_;
  platform::Framework* framework_ = nullptr;
  bool ending_ = false;
  int code_ = 0;
};

}  // namespace

GtkHost::GtkHost(int argc, char** argv, platform::AssetTable assets)
    : argc_(argc), argv_(argv), assets_(assets), program_(read_installed_program(argc, argv)) {}

GtkHost::~GtkHost() = default;

Result<int> GtkHost::run(const platform::AppIdentity& identity, platform::AppCallbacks callbacks) {
  // 1. Single instance, before anything slow.
  SingleInstance instance(identity.identifier);
  auto role = instance.acquire();
  if (role && *role == SingleInstance::Role::Secondary) {
    platform::SecondLaunch launch;
    for (int i = 1; i < argc_; ++i) launch.args.emplace_back(argv_[i]);
    launch.cwd = current_folder();
    if (auto handed = instance.hand_over(launch); !handed) {
      std::fprintf(stderr, "%s: already running; hand-over failed: %s\n", identity.product_name.c_str(),
                   handed.error().c_str());
    }
    return 0;
  }
  if (!role) std::fprintf(stderr, "single instance unavailable: %s\n", role.error().c_str());

  // 2. The toolkit.
  // The pet window must be placed, kept above and moved by the program itself, which a Wayland
  // compositor does not allow a client: on a Wayland desktop the window goes through XWayland.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc_, &argv_)) {
    const char* display = std::getenv("DISPLAY");
    return fail(display != nullptr && *display != '\0'
                    ? std::string("cannot open the X display ") + display +
                          ": Lumo Kest needs an X11 desktop session (on Wayland, XWayland)"
                    : std::string("no X display (DISPLAY is not set): Lumo Kest needs an X11 desktop session "
                                  "(on Wayland, XWayland)"));
  }
  g_set_prgname(identity.identifier.c_str());

  GtkEventLoop loop;
  EmbeddedAssets icons(icons_);
  auto icon_png = [&icons](int size) -> std::string {
    const auto found = icons.find("/" + std::to_string(size) + "x" + std::to_string(size) + ".png");
    return found ? std::string(found->bytes) : std::string();
  };
  set_default_window_icons({icon_png(32), icon_png(128)});
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  EmbeddedAssets assets(assets_);
  register_app_scheme(context, assets);
  WebKitBridge bridge(loop);
  bridge.set_command_handler(callbacks.invoke);
  GtkWindows windows(loop, context, bridge);
  // The first window's web process starts now and readies itself while setup runs.
  windows.prewarm();
  GtkScreens screens(loop);
  auto folder = SingleInstance::runtime_folder(identity.identifier);
  TrayIndicator tray(loop, folder ? *folder / (identity.identifier + "-icons") : std::filesystem::path("/nonexistent"),
                     icon_png(128));
  XdgAutostart autostart(identity.identifier, identity.product_name, program_.path,
                         identity.autostart_args);
  GioUrlOpener opener(loop);
  Session session(loop, windows, callbacks);
  platform::Framework framework{loop, session, windows, bridge, screens, tray, autostart, opener, assets};
  session.attach(&framework);
  tray_ = &tray;

  windows.set_hooks({
      [&](platform::WindowEvent& event) {
        if (callbacks.on_window_event) callbacks.on_window_event(framework, event);
      },
      [&] { loop.post([&] { session.exit_requested(std::nullopt); }); },
  });
  if (role) {
    auto listening = instance.listen([&](platform::SecondLaunch launch) {
      if (callbacks.on_second_instance) callbacks.on_second_instance(framework, launch);
    });
    if (!listening) std::fprintf(stderr, "single instance unavailable: %s\n", listening.error().c_str());
  }
  const guint term = g_unix_signal_add(SIGTERM, &Session::on_signal, &session);
  const guint interrupt = g_unix_signal_add(SIGINT, &Session::on_signal, &session);
  // The end of the session (log-out, shut-down, a closed terminal) ends the program whatever the
  // quit lock says: only the tray's Quit and closing windows go through it.
  const guint hangup = g_unix_signal_add(SIGHUP, &Session::on_signal, &session);

  // 3. Setup once the loop runs, then the loop until the end.
  loop.post([&] {
    if (callbacks.setup) {
      Status ready = callbacks.setup(framework);
      if (!ready) {
        session.fail_setup(ready.error());
        return;
      }
    }
    platform::RunEvent event(platform::RunEventKind::Ready, std::nullopt);
    if (callbacks.on_run_event) callbacks.on_run_event(framework, event);
  });
  gtk_main();

  // 4. The end.
  g_source_remove(term);
  g_source_remove(interrupt);
  g_source_remove(hangup);
  loop.close();  // waiting callers get an error from here on, so a stopping worker cannot hang on it
  if (callbacks.before_teardown) callbacks.before_teardown();
  tray.remove_all();
  tray_ = nullptr;
  instance.release();
  g_object_unref(context);
  const int code = session.code();
  if (code == platform::RESTART_EXIT_CODE) {
    std::fflush(stdout);  // not every stream: a reader may hold stdin
    exec_program(program_);
    std::fprintf(stderr, "restart failed: cannot start %s\n", program_.path.c_str());
    return 1;
  }
  return code;
}

}  // namespace wimbler::linux_platform
