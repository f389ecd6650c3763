#include "platform/linux/gtk_windows.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "platform/linux/input_region.hpp"
#include "platform/linux/loop_overlay.hpp"
#include "platform/linux/page_script.hpp"
#include "platform/page_boxes.hpp"

// The overlay that holds a transparent window's web view and the loop drawn with it. It asks for no
// size: the window is the size the program sets. A web view asks for its page's size once a new web
// process has started in it (after a rest), and a page as large as the window would then keep a
// window that cannot be resized by the user from ever getting smaller.
struct WimblerPageOverlay {
  GtkOverlay parent;
};
struct WimblerPageOverlayClass {
  GtkOverlayClass parent_class;
};
GType wimbler_page_overlay_get_type();
G_DEFINE_TYPE(WimblerPageOverlay, wimbler_page_overlay, GTK_TYPE_OVERLAY)

static void wimbler_page_overlay_no_size(GtkWidget*, int* minimum, int* natural) {
  *minimum = 0;
  *natural = 0;
}
static void wimbler_page_overlay_no_size_for(GtkWidget*, int, int* minimum, int* natural) {
  *minimum = 0;
  *natural = 0;
}
static void wimbler_page_overlay_init(WimblerPageOverlay*) {}
static void wimbler_page_overlay_class_init(WimblerPageOverlayClass* klass) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->get_preferred_width = wimbler_page_overlay_no_size;
  widget->get_preferred_height = wimbler_page_overlay_no_size;
  widget->get_preferred_width_for_height = wimbler_page_overlay_no_size_for;
  widget->get_preferred_height_for_width = wimbler_page_overlay_no_size_for;
}

namespace wimbler::linux_platform {

struct GtkWindows::Record {
  GtkWindows* owner = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool have_position = false;
  int last_x = 0;
  int last_y = 0;
  // The pointer passes through; the empty input shape is set again once the window is mapped.
  bool ignore_cursor = false;
  // What the page shows that takes the pointer in any case (set_input_boxes).
  std::vector<platform::LogicalRect> input_boxes;
  // The last button press on the page, for a drag the page asks for right after it.
  guint press_button = 0;
  guint32 press_time = 0;
  double press_root_x = 0;
  double press_root_y = 0;
  // Transparent windows hold their web view in an overlay, for a loop drawn over or beneath the page.
  std::unique_ptr<LoopOverlay> loop;
  std::string page_uri;         // the window's own page
  bool resting = false;         // rest_page until wake_page: the page has no web process
  bool hidden_by_rest = false;  // the view is not drawn until the new page has committed
  // rest_page until page_awake: the pointer is the window's, reported and kept from the page.
  bool pointer_taken = false;
  bool held = false;          // the left button is down on the window
  bool second_press = false;  // and its press is the second of a double click
};

namespace {

std::string not_found(const std::string& label) { return fmt::format("window {} not found", label); }

gboolean clear_background(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

void apply_functions(GtkWidget* widget, GtkWindows::Record* record) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk) return;
  int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
  if (record->resizable) functions |= GDK_FUNC_RESIZE;
  if (record->minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (record->maximizable) functions |= GDK_FUNC_MAXIMIZE;
  gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
}

void on_realize(GtkWidget* widget, gpointer data) {
  apply_functions(widget, static_cast<GtkWindows::Record*>(data));
}

// The input shape while no loop sets it: the whole window, or while the pointer passes through,
// only the page's input boxes.
void apply_input_shape(GtkWindows::Record& record) {
  if (!record.ignore_cursor) {
    gtk_widget_input_shape_combine_region(record.window, nullptr);
    return;
  }
  cairo_region_t* region = cairo_region_create();
  for (const platform::LogicalRect& box : record.input_boxes) add_input_box(region, box);
  gtk_widget_input_shape_combine_region(record.window, region);
  cairo_region_destroy(region);
}

bool loop_shapes(const GtkWindows::Record& record) { return record.loop && record.loop->shaping(); }

bool same_boxes(const std::vector<platform::LogicalRect>& a, const std::vector<platform::LogicalRect>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& p, const auto& q) {
    return p.x == q.x && p.y == q.y && p.width == q.width && p.height == q.height;
  });
}

// The page that showed the input boxes is gone.
void drop_input_boxes(GtkWindows::Record& record) {
  if (record.input_boxes.empty()) return;
  record.input_boxes.clear();
  if (record.loop) record.loop->set_input_boxes({});
  if (!loop_shapes(record)) apply_input_shape(record);
}

// A reparenting window manager copies the client's input shape to its frame only when told of a
// change after it manages the window: a shape set before the map would leave the frame taking every
// click.
gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* record = static_cast<GtkWindows::Record*>(data);
  if (record->ignore_cursor && !loop_shapes(*record)) apply_input_shape(*record);
  return FALSE;
}

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* record = static_cast<GtkWindows::Record*>(data);
  record->press_button = event->button;
  record->press_time = event->time;
  record->press_root_x = event->x_root;
  record->press_root_y = event->y_root;
  return FALSE;
}

// Refuses top-level loads away from our pages and every new window; frames inside our pages may
// show other sites.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
        WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (!uri || !g_str_has_prefix(uri, "app://app/")) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
      }
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
      // Our pages, web pages for frames, and blank documents; nothing else (file:, data: ...).
      if (!uri || !(g_str_has_prefix(uri, "app://app/") || g_str_has_prefix(uri, "https://") ||
                    g_str_has_prefix(uri, "http://") || g_strcmp0(uri, "about:blank") == 0 ||
                    g_str_has_prefix(uri, "blob:"))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// A view of its own content manager and settings, which its window fills in.
WebKitWebView* new_view(WebKitWebContext* context) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            manager, "settings", settings, nullptr));
  g_object_unref(manager);
  g_object_unref(settings);
  return view;
}

// A view hidden by a rest is drawn again once the new page has committed (or failed): drawn while its
// web process starts, it holds up the main loop for up to half a second at a time.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* record = static_cast<GtkWindows::Record*>(data);
  if (event == WEBKIT_LOAD_STARTED) drop_input_boxes(*record);
  if (!record->hidden_by_rest || record->resting) return;
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
    record->hidden_by_rest = false;
    gtk_widget_set_child_visible(GTK_WIDGET(view), TRUE);
  }
}

// Where an event happened in the window, in logical pixels, from whichever GDK window took it.
platform::PointerSample window_point(GtkWidget* window, GdkWindow* from, double x, double y, double root_x,
                                     double root_y) {
  GdkWindow* top = gtk_widget_get_window(window);
  for (GdkWindow* w = from; w; w = gdk_window_get_effective_parent(w)) {
    if (w == top) return {x, y, false};
    gdk_window_coords_to_parent(w, x, y, &x, &y);
  }
  int ox = 0;
  int oy = 0;
  if (top) gdk_window_get_origin(top, &ox, &oy);
  return {root_x - ox, root_y - oy, false};
}

double window_scale(GtkWidget* window) { return static_cast<double>(gtk_widget_get_scale_factor(window)); }

}  // namespace

GtkWindows::GtkWindows(GtkEventLoop& loop, WebKitWebContext* context, WebKitBridge& bridge)
    : loop_(loop), context_(context), bridge_(bridge) {
  bridge_.connect(
      [this](const std::string& label, const std::string& op, const nlohmann::json& value) {
        return page_window_op(label, op, value);
      },
      [this](const std::string& label) { return web_view(label); },
      [this](const std::string& label) { return exists(label); },
      [this](const std::string& label) { return resting(label); });
}

GtkWindows::~GtkWindows() {
  if (spare_) {
    gtk_widget_destroy(GTK_WIDGET(spare_));
    g_object_unref(spare_);
  }
}

void GtkWindows::prewarm() {
  if (spare_ || !records_.empty()) return;
  spare_ = new_view(context_);
  g_object_ref_sink(spare_);
  // A blank document, which the first page replaces in the same process.
  webkit_web_view_load_uri(spare_, "about:blank");
}

void GtkWindows::set_hooks(Hooks hooks) { hooks_ = std::move(hooks); }

template <class R>
R GtkWindows::on_window(const std::string& label, std::function<R(Record&)> op) const {
  auto* self = const_cast<GtkWindows*>(this);
  return loop_.call<R>([self, label, op = std::move(op)]() -> R {
    const auto it = self->records_.find(label);
    if (it == self->records_.end()) return fail(not_found(label));
    return op(*it->second);
  });
}

Status GtkWindows::create(const platform::WindowSpec& spec) {
  return loop_.call<Status>([this, spec] { return create_here(spec); });
}

Status GtkWindows::create_here(const platform::WindowSpec& spec) {
  if (spec.label.empty()) return fail("a window needs a label");
  if (records_.count(spec.label)) return fail(fmt::format("a window with the label {} already exists", spec.label));
  if (!(spec.size.width > 0 && spec.size.height > 0)) return fail("a window needs a size");

  auto record = std::make_unique<Record>();
  record->owner = this;
  record->label = spec.label;
  record->resizable = spec.resizable;
  record->minimizable = spec.minimizable;
  record->maximizable = spec.maximizable;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  record->window = window;
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  if (spec.transparent) {
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
    if (visual) gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(clear_background), nullptr);
  }
  gtk_window_set_decorated(GTK_WINDOW(window), spec.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(window), spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window), spec.skip_taskbar);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), spec.focus_on_create);
  gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
  const int width = static_cast<int>(std::lround(spec.size.width));
  const int height = static_cast<int>(std::lround(spec.size.height));
  if (spec.resizable) {
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  } else {
    gtk_widget_set_size_request(window, width, height);  // a fixed window ignores resize requests
  }
  gtk_window_set_gravity(GTK_WINDOW(window), GDK_GRAVITY_NORTH_WEST);
  if (spec.position) {
    gtk_window_move(GTK_WINDOW(window), static_cast<int>(std::lround(spec.position->x)),
                    static_cast<int>(std::lround(spec.position->y)));
  }

  // The prewarmed view, whose web process has started meanwhile, or a new one.
  WebKitWebView* view = spare_ ? spare_ : new_view(context_);
  const bool spare = view == spare_;
  spare_ = nullptr;
  bridge_.attach(webkit_web_view_get_user_content_manager(view), spec.label);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_media_playback_requires_user_gesture(settings, !spec.autoplay);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (const char* console = std::getenv("WIMBLER_PAGE_CONSOLE"); console && console[0] == '1') {
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }
  record->view = view;
  if (spec.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  std::string page = spec.page;
  while (!page.empty() && page.front() == '/') page.erase(0, 1);
  record->page_uri = "app://app/" + page;
  Record* raw = record.get();
  if (spec.transparent) {
    GtkWidget* overlay = GTK_WIDGET(g_object_new(wimbler_page_overlay_get_type(), nullptr));
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(window), overlay);
    gtk_widget_show(overlay);
    record->loop = std::make_unique<LoopOverlay>(window, overlay, GTK_WIDGET(view),
                                                 [raw] { apply_input_shape(*raw); });
  } else {
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  }

  g_signal_connect(window, "realize", G_CALLBACK(on_realize), raw);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map_event), raw);
  g_signal_connect(window, "delete-event", G_CALLBACK(&GtkWindows::on_delete), raw);
  g_signal_connect(window, "destroy", G_CALLBACK(&GtkWindows::on_destroy), raw);
  g_signal_connect(window, "configure-event", G_CALLBACK(&GtkWindows::on_configure), raw);
  // The pointer on the view comes here before the view's own handlers; with the view hidden, on the
  // window itself.
  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON_MOTION_MASK);
  g_signal_connect(window, "event", G_CALLBACK(&GtkWindows::on_pointer_event), raw);
  g_signal_connect(view, "event", G_CALLBACK(&GtkWindows::on_pointer_event), raw);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), raw);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), raw);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&GtkWindows::on_web_process_terminated), raw);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), nullptr);

  webkit_web_view_load_uri(view, raw->page_uri.c_str());

  records_.emplace(spec.label, std::move(record));
  {
    std::lock_guard lock(labels_mutex_);
    labels_.insert(spec.label);
  }
  gtk_widget_show(GTK_WIDGET(view));
  if (spare) g_object_unref(view);  // the window holds it now
  if (spec.visible) {
    gtk_widget_show(window);
    if (spec.position) {  // keep the asked place even where the window manager placed it itself
      gtk_window_move(GTK_WINDOW(window), static_cast<int>(std::lround(spec.position->x)),
                      static_cast<int>(std::lround(spec.position->y)));
    }
  }
  return {};
}

bool GtkWindows::exists(const std::string& label) const {
  std::lock_guard lock(labels_mutex_);
  return labels_.count(label) != 0;
}

bool GtkWindows::resting(const std::string& label) const {
  std::lock_guard lock(labels_mutex_);
  return resting_.count(label) != 0;
}

WebKitWebView* GtkWindows::web_view(const std::string& label) const {
  const auto it = records_.find(label);
  return it == records_.end() ? nullptr : it->second->view;
}

Status GtkWindows::show(const std::string& label) {
  return on_window<Status>(label, [](Record& r) -> Status {
    gtk_widget_show(r.window);
    return {};
  });
}

Status GtkWindows::hide(const std::string& label) {
  return on_window<Status>(label, [](Record& r) -> Status {
    gtk_widget_hide(r.window);
    return {};
  });
}

Status GtkWindows::unminimize(const std::string& label) {
  return on_window<Status>(label, [](Record& r) -> Status {
    gtk_window_deiconify(GTK_WINDOW(r.window));
    return {};
  });
}

Status GtkWindows::focus(const std::string& label) {
  return on_window<Status>(label, [](Record& r) -> Status {
    gtk_window_present_with_time(GTK_WINDOW(r.window), GDK_CURRENT_TIME);
    if (gtk_widget_get_child_visible(GTK_WIDGET(r.view))) gtk_widget_grab_focus(GTK_WIDGET(r.view));
    return {};
  });
}

Status GtkWindows::raise(const std::string& label) {
  return on_window<Status>(label, [](Record& r) -> Status {
    // A restack request only (XRaiseWindow, which a window manager receives as a configure request):
    // unlike presenting the window, it asks for no activation, so the focus stays where it is.
    GdkWindow* gdk_window = gtk_widget_get_window(r.window);
    if (gdk_window == nullptr || !gtk_widget_get_mapped(r.window)) return fail("the window is not shown");
    gdk_window_raise(gdk_window);
    return {};
  });
}

Status GtkWindows::close(const std::string& label) {
  return on_window<Status>(label, [](Record& r) -> Status {
    gtk_window_close(GTK_WINDOW(r.window));
    return {};
  });
}

Status GtkWindows::destroy(const std::string& label) {
  return on_window<Status>(label, [](Record& r) -> Status {
    gtk_widget_destroy(r.window);
    return {};
  });
}

Status GtkWindows::set_size(const std::string& label, platform::LogicalSize size) {
  if (!(size.width > 0 && size.height > 0)) return fail("a window needs a size");
  return on_window<Status>(label, [size](Record& r) -> Status {
    const int w = static_cast<int>(std::lround(size.width));
    const int h = static_cast<int>(std::lround(size.height));
    if (r.resizable) {
      gtk_window_resize(GTK_WINDOW(r.window), w, h);
    } else {
      gtk_widget_set_size_request(r.window, w, h);
      gtk_window_resize(GTK_WINDOW(r.window), w, h);  // lets a fixed window shrink to the request
    }
    return {};
  });
}

Status GtkWindows::set_position(const std::string& label, platform::LogicalPoint position) {
  return on_window<Status>(label, [position](Record& r) -> Status {
    gtk_window_move(GTK_WINDOW(r.window), static_cast<int>(std::lround(position.x)),
                    static_cast<int>(std::lround(position.y)));
    return {};
  });
}

Result<platform::PhysicalPoint> GtkWindows::outer_position(const std::string& label) const {
  using R = Result<platform::PhysicalPoint>;
  return on_window<R>(label, [](Record& r) -> R {
    const double scale = window_scale(r.window);
    int x = 0;
    int y = 0;
    GdkWindow* gdk = gtk_widget_get_window(r.window);
    if (gdk && gtk_widget_get_mapped(r.window)) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      x = frame.x;
      y = frame.y;
    } else {
      gtk_window_get_position(GTK_WINDOW(r.window), &x, &y);
    }
    return platform::PhysicalPoint{static_cast<int>(std::lround(x * scale)),
                                   static_cast<int>(std::lround(y * scale))};
  });
}

Result<double> GtkWindows::scale_factor(const std::string& label) const {
  return on_window<Result<double>>(label, [](Record& r) -> Result<double> { return window_scale(r.window); });
}

Result<platform::MonitorArea> GtkWindows::current_monitor(const std::string& label) const {
  using R = Result<platform::MonitorArea>;
  return on_window<R>(label, [](Record& r) -> R {
    GdkDisplay* display = gtk_widget_get_display(r.window);
    GdkWindow* gdk = gtk_widget_get_window(r.window);
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return fail("no monitor");
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return platform::MonitorArea{{area.x * scale, area.y * scale, area.width * scale, area.height * scale},
                                 static_cast<double>(scale)};
  });
}

Status GtkWindows::set_ignore_cursor_events(const std::string& label, bool ignore) {
  return on_window<Status>(label, [ignore](Record& r) -> Status {
    r.ignore_cursor = ignore;
    // While a loop shapes the window, this is what the window gets back when the loop lets go.
    if (!loop_shapes(r)) apply_input_shape(r);
    return {};
  });
}

Status GtkWindows::set_input_boxes(const std::string& label, const std::vector<platform::LogicalRect>& boxes) {
  return on_window<Status>(label, [&boxes](Record& r) -> Status {
    // (a change of the shape costs some 80 µs and the window manager's copy of it)
    if (same_boxes(r.input_boxes, boxes)) return {};
    r.input_boxes = boxes;
    if (r.loop) r.loop->set_input_boxes(boxes);
    if (!loop_shapes(r) && r.ignore_cursor) apply_input_shape(r);
    return {};
  });
}

bool GtkWindows::has_input_boxes(const std::string& label) const {
  const auto has = on_window<Result<bool>>(label, [](Record& r) -> Result<bool> { return !r.input_boxes.empty(); });
  return has && *has;
}

Status GtkWindows::prepare_loop(const std::string& label, const platform::LoopSheet& sheet) {
  return on_window<Status>(label, [sheet](Record& r) -> Status {
    if (!r.loop) return fail("this window draws no loops");
    r.loop->prepare(sheet);
    return {};
  });
}

Status GtkWindows::show_loop(const std::string& label, const platform::LoopSheet& sheet,
                             const platform::LoopPlacement& placement) {
  return on_window<Status>(label, [sheet, placement](Record& r) -> Status {
    if (!r.loop) return fail("this window draws no loops");
    if (!gtk_widget_get_mapped(r.window)) return fail("the window is not shown");
    return r.loop->show(sheet, placement);
  });
}

Result<int> GtkWindows::freeze_loop(const std::string& label) {
  return on_window<Result<int>>(label, [](Record& r) -> Result<int> {
    if (!r.loop) return fail("no loop is shown");
    return r.loop->freeze();
  });
}

Status GtkWindows::hide_loop(const std::string& label) {
  return on_window<Status>(label, [](Record& r) -> Status {
    if (r.loop) r.loop->hide();
    return {};
  });
}

Result<int> GtkWindows::loop_frame(const std::string& label) const {
  return on_window<Result<int>>(label, [](Record& r) -> Result<int> {
    if (!r.loop) return fail("no loop is shown");
    return r.loop->frame();
  });
}

Status GtkWindows::rest_page(const std::string& label) {
  return on_window<Status>(label, [this](Record& r) -> Status {
    if (r.resting) return {};
    // (no address: the view's web process ended on its own, and a wake loads the page again)
    const char* uri = webkit_web_view_get_uri(r.view);
    if (uri && *uri && !g_str_has_prefix(uri, "app://app/")) return fail("the window shows no page of its own");
    r.resting = true;
    {
      std::lock_guard lock(labels_mutex_);
      resting_.insert(r.label);
    }
    r.pointer_taken = true;
    r.held = false;
    r.second_press = false;
    drop_input_boxes(r);
    if (r.loop) r.loop->leave_page();
    // Hidden first: GTK must not draw a view whose process is gone or starting.
    r.hidden_by_rest = true;
    gtk_widget_set_child_visible(GTK_WIDGET(r.view), FALSE);
    webkit_web_view_terminate_web_process(r.view);
    return {};
  });
}

Status GtkWindows::wake_page(const std::string& label) {
  return on_window<Status>(label, [this](Record& r) -> Status {
    if (r.resting) {
      r.resting = false;
      std::lock_guard lock(labels_mutex_);
      resting_.erase(r.label);
    }
    if (r.loop) r.loop->keep_through_load();
    webkit_web_view_load_uri(r.view, r.page_uri.c_str());
    return {};
  });
}

Status GtkWindows::page_awake(const std::string& label) {
  return on_window<Status>(label, [](Record& r) -> Status {
    r.pointer_taken = false;
    r.held = false;
    r.second_press = false;
    return {};
  });
}

Status GtkWindows::start_dragging(const std::string& label) {
  return on_window<Status>(label, [](Record& r) -> Status {
    if (!gtk_widget_get_mapped(r.window)) return fail("the window is not shown");
    int button = 1;
    guint32 time = GDK_CURRENT_TIME;
    int x = 0;
    int y = 0;
    if (r.press_button != 0) {
      button = static_cast<int>(r.press_button);
      time = r.press_time;
      x = static_cast<int>(std::lround(r.press_root_x));
      y = static_cast<int>(std::lround(r.press_root_y));
    } else {
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(r.window));
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    }
    gtk_window_begin_move_drag(GTK_WINDOW(r.window), button, x, y, time);
    return {};
  });
}

Status GtkWindows::evaluate_script(const std::string& label, const std::string& script) {
  return on_window<Status>(label, [script](Record& r) -> Status {
    if (r.resting) return fail("the page rests");
    webkit_web_view_evaluate_javascript(r.view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
  });
}

platform::CommandReply GtkWindows::page_window_op(const std::string& label, const std::string& op,
                                                  const nlohmann::json& value) {
  Status status;
  if (op == "setIgnoreCursorEvents") {
    if (!value.is_boolean()) return fail("setIgnoreCursorEvents needs true or false");
    status = set_ignore_cursor_events(label, value.get<bool>());
  } else if (op == "setInputBoxes") {
    auto boxes = platform::read_input_boxes(value);
    if (!boxes) return fail(boxes.error());
    status = set_input_boxes(label, *boxes);
  } else if (op == "startDragging") {
    status = start_dragging(label);
  } else if (op == "close") {
    status = close(label);
  } else {
    return fail(fmt::format("window operation {} is not allowed", op));
  }
  if (!status) return fail(status.error());
  return platform::PageValue(nullptr);
}

void GtkWindows::destroy_all() {
  exiting_ = true;
  while (!records_.empty()) gtk_widget_destroy(records_.begin()->second->window);
}

void GtkWindows::forget(Record* record) {
  const std::string label = record->label;
  {
    std::lock_guard lock(labels_mutex_);
    labels_.erase(label);
    resting_.erase(label);
  }
  g_signal_handlers_disconnect_by_data(record->window, record);
  g_signal_handlers_disconnect_by_data(record->view, record);
  records_.erase(label);  // frees the record
  if (exiting_) return;
  platform::WindowEvent event(label, platform::WindowEventKind::Destroyed);
  if (hooks_.on_window_event) hooks_.on_window_event(event);
  if (records_.empty() && hooks_.on_last_window_closed) hooks_.on_last_window_closed();
}

int GtkWindows::on_delete(void* widget, void*, void* data) {
  auto* record = static_cast<Record*>(data);
  GtkWindows* self = record->owner;
  platform::WindowEvent event(record->label, platform::WindowEventKind::CloseRequested);
  if (self->hooks_.on_window_event) self->hooks_.on_window_event(event);
  if (!event.close_prevented()) gtk_widget_destroy(static_cast<GtkWidget*>(widget));
  return TRUE;
}

void GtkWindows::on_destroy(void*, void* data) {
  auto* record = static_cast<Record*>(data);
  record->owner->forget(record);
}

int GtkWindows::on_configure(void*, void* event_ptr, void* data) {
  auto* record = static_cast<Record*>(data);
  auto* event = static_cast<GdkEventConfigure*>(event_ptr);
  if (record->have_position && event->x == record->last_x && event->y == record->last_y) return FALSE;
  const bool first = !record->have_position;  // where the window appeared: not a move
  record->have_position = true;
  record->last_x = event->x;
  record->last_y = event->y;
  if (first) return FALSE;
  const double scale = window_scale(record->window);
  int x = event->x;
  int y = event->y;
  if (GdkWindow* gdk = gtk_widget_get_window(record->window)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    x = frame.x;
    y = frame.y;
  }
  const nlohmann::json payload{{"x", std::lround(x * scale)}, {"y", std::lround(y * scale)}};
  // A resting page has no process, and this call must not start one.
  if (!record->resting) WebKitBridge::deliver(record->view, kMovedEvent, payload.dump());
  platform::WindowEvent moved(record->label, platform::WindowEventKind::Moved);
  GtkWindows* self = record->owner;
  if (self->hooks_.on_window_event) self->hooks_.on_window_event(moved);
  return FALSE;
}

// The page's web process ended by itself. (A rest ends it through the API, and says so itself.)
void GtkWindows::on_web_process_terminated(void*, int reason, void* data) {
  auto* record = static_cast<Record*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || record->resting) return;
  std::string why;
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      why = "crashed";
      break;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      why = "went over its memory limit";
      break;
    default:
      why = fmt::format("ended (reason {})", reason);
      break;
  }
  drop_input_boxes(*record);
  // Nothing the page painted is left to lie over the loop: it is drawn over the view again.
  if (record->loop) record->loop->leave_page();
  platform::WindowEvent ended(record->label, platform::WindowEventKind::PageEnded, why);
  GtkWindows* self = record->owner;
  if (self->hooks_.on_window_event) self->hooks_.on_window_event(ended);
}

// While the pointer is the window's: the left button's press, its moves and its release are reported;
// no pointer event reaches the page.
int GtkWindows::on_pointer_event(void*, void* event_ptr, void* data) {
  auto* record = static_cast<Record*>(data);
  auto* event = static_cast<GdkEvent*>(event_ptr);
  if (!record->pointer_taken) return FALSE;
  using Kind = platform::WindowEventKind;
  Kind kind;
  platform::PointerSample at;
  switch (event->type) {
    case GDK_BUTTON_PRESS: {
      const GdkEventButton& b = event->button;
      if (b.button != GDK_BUTTON_PRIMARY) return TRUE;
      record->held = true;
      record->second_press = false;
      record->press_button = b.button;
      record->press_time = b.time;
      record->press_root_x = b.x_root;
      record->press_root_y = b.y_root;
      kind = Kind::PointerPressed;
      at = window_point(record->window, b.window, b.x, b.y, b.x_root, b.y_root);
      break;
    }
    case GDK_2BUTTON_PRESS:  // right after the second press
      if (event->button.button == GDK_BUTTON_PRIMARY && record->held) record->second_press = true;
      return TRUE;
    case GDK_MOTION_NOTIFY: {
      const GdkEventMotion& m = event->motion;
      if (!record->held || !(m.state & GDK_BUTTON1_MASK)) return TRUE;
      kind = Kind::PointerMoved;
      at = window_point(record->window, m.window, m.x, m.y, m.x_root, m.y_root);
      break;
    }
    case GDK_BUTTON_RELEASE: {
      const GdkEventButton& b = event->button;
      if (b.button != GDK_BUTTON_PRIMARY || !record->held) return TRUE;
      record->held = false;
      kind = Kind::PointerReleased;
      at = window_point(record->window, b.window, b.x, b.y, b.x_root, b.y_root);
      at.double_click = record->second_press;
      record->second_press = false;
      break;
    }
    case GDK_3BUTTON_PRESS:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
    case GDK_TOUCHPAD_SWIPE:
    case GDK_TOUCHPAD_PINCH:
      return TRUE;
    default:
      return FALSE;
  }
  // The handler may destroy the window: the record is not touched after it.
  platform::WindowEvent pointer(record->label, kind, at);
  GtkWindows* self = record->owner;
  if (self->hooks_.on_window_event) self->hooks_.on_window_event(pointer);
  return TRUE;
}

}  // namespace wimbler::linux_platform
