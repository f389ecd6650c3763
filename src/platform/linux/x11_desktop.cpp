#include "platform/linux/x11_desktop.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
// Xlib defines Status as a macro; our own Status is meant below.
#undef Status
#undef None

#include <algorithm>
#include <thread>

namespace wimbler::linux_platform {
namespace {

// Windows vanish under us all the time (tabs close, popups end): a request on a gone window must
// not end the program. While one of our requests runs, errors on our connection are dropped and
// errors on any other connection (the toolkit's) go to the handler that was there before.
std::mutex trap_mutex;
Display* trapped_display = nullptr;
XErrorHandler previous_handler = nullptr;

int trap_errors(Display* display, XErrorEvent* event) {
  if (display == trapped_display) return 0;
  return previous_handler != nullptr ? previous_handler(display, event) : 0;
}

class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display), lock_(trap_mutex) {
    trapped_display = display_;
    previous_handler = XSetErrorHandler(trap_errors);
  }
  ~ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_handler);
    trapped_display = nullptr;
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

 private:
  Display* display_;
  std::lock_guard<std::mutex> lock_;
};

}  // namespace

struct X11Desktop::Impl {
  Display* display = nullptr;
  Window root = 0;
  // Keysyms that no key typed, with the spare keycode each was mapped to for now.
  std::vector<std::pair<KeySym, KeyCode>> borrowed;

  Impl() {
    display = XOpenDisplay(nullptr);
    if (display != nullptr) root = DefaultRootWindow(display);
  }
  ~Impl() {
    if (display == nullptr) return;
    give_back();
    XCloseDisplay(display);
  }

  // The keycode that types sym: one of the keyboard's, one mapped to it before, or a spare one
  // (no keysym at all; the highest, where keyboards keep none) mapped to it now. 0 when none is left.
  KeyCode keycode_for(KeySym sym) {
    // Nothing else reads this connection's events: take in the keymap's changes here.
    XEvent event;
    while (XCheckTypedEvent(display, MappingNotify, &event) != 0) XRefreshKeyboardMapping(&event.xmapping);
    if (const KeyCode code = XKeysymToKeycode(display, sym); code != 0) return code;
    for (const auto& [s, code] : borrowed) {
      if (s == sym) return code;
    }
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    int per_code = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
    if (map == nullptr) return 0;
    KeyCode spare = 0;
    for (int code = max_code; code >= min_code && spare == 0; --code) {
      const KeySym* syms = map + static_cast<std::ptrdiff_t>(code - min_code) * per_code;
      if (std::all_of(syms, syms + per_code, [](KeySym k) { return k == NoSymbol; })) {
        bool taken = false;
        for (const auto& b : borrowed) taken = taken || b.second == code;
        if (!taken) spare = static_cast<KeyCode>(code);
      }
    }
    XFree(map);
    if (spare == 0) return 0;
    KeySym lower = 0;
    KeySym upper = 0;
    XConvertCase(sym, &lower, &upper);
    KeySym pair[2] = {lower, upper};
    XChangeKeyboardMapping(display, spare, 2, pair, 1);
    XSync(display, False);
    borrowed.emplace_back(sym, spare);
    return spare;
  }

  void give_back() {
    for (const auto& b : borrowed) {
      KeySym none = NoSymbol;
      XChangeKeyboardMapping(display, b.second, 1, &none, 1);
    }
    if (!borrowed.empty()) XSync(display, False);
    borrowed.clear();
  }

  Atom atom(const char* name) const { return XInternAtom(display, name, False); }

  // The 32-bit items of a property (as unsigned longs, as Xlib hands them out).
  std::vector<unsigned long> cardinals(Window w, Atom property, Atom type) const {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(display, w, property, 0, 4096, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
      if (format == 32) {
        auto* items = reinterpret_cast<unsigned long*>(data);
        out.assign(items, items + count);
      }
      XFree(data);
    }
    return out;
  }

  std::string text(Window w) const {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(display, w, atom("_NET_WM_NAME"), 0, 65536, False, atom("UTF8_STRING"), &actual, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
      if (format == 8) out.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
      if (!out.empty()) return out;
    }
    char* name = nullptr;
    if (XFetchName(display, w, &name) != 0 && name != nullptr) {
      out = name;
      XFree(name);
    }
    return out;
  }

  bool has_window_manager() const {
    auto check = cardinals(root, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    return !check.empty() && check[0] != 0;
  }

  std::vector<Window> clients() const {
    std::vector<Window> out;
    if (has_window_manager()) {
      for (unsigned long w : cardinals(root, atom("_NET_CLIENT_LIST"), XA_WINDOW)) out.push_back(w);
      if (!out.empty()) return out;
    }
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &root_return, &parent, &children, &count) != 0) {
      for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attrs;
        if (XGetWindowAttributes(display, children[i], &attrs) != 0 && attrs.map_state == IsViewable &&
            !attrs.override_redirect) {
          out.push_back(children[i]);
        }
      }
      if (children != nullptr) XFree(children);
    }
    return out;
  }

  std::uint32_t pid_of(Window w) const {
    auto pid = cardinals(w, atom("_NET_WM_PID"), XA_CARDINAL);
    return pid.empty() ? 0 : static_cast<std::uint32_t>(pid[0]);
  }

  bool focus_is_in(Window w) const {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // The focus may sit on a child of the client window, or on the window manager's frame.
    for (Window f = focus; f != 0 && f != PointerRoot && f != root;) {
      if (f == w) return true;
      Window root_return = 0;
      Window parent = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(display, f, &root_return, &parent, &children, &count) == 0) break;
      if (children != nullptr) XFree(children);
      f = parent;
    }
    if (has_window_manager()) {
      auto active = cardinals(root, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
      if (!active.empty() && active[0] == w && focus != 0 && focus != PointerRoot) {
        // The window manager made it active and the focus is on one of its windows (its frame).
        return true;
      }
    }
    return false;
  }
};

X11Desktop::X11Desktop() : impl_(std::make_unique<Impl>()) {}
X11Desktop::~X11Desktop() = default;

std::vector<platform::ScreenWindow> X11Desktop::client_windows() {
  std::lock_guard lock(mutex_);
  std::vector<platform::ScreenWindow> out;
  if (impl_->display == nullptr) return out;
  ErrorTrap trap(impl_->display);
  for (Window w : impl_->clients()) out.push_back({w, impl_->pid_of(w), impl_->text(w)});
  return out;
}

std::optional<std::uint64_t> X11Desktop::find_window(std::uint32_t pid, const std::string& title) {
  std::lock_guard lock(mutex_);
  if (impl_->display == nullptr || pid == 0) return std::nullopt;
  ErrorTrap trap(impl_->display);
  std::vector<std::pair<Window, std::string>> mine;
  for (Window w : impl_->clients()) {
    if (impl_->pid_of(w) == pid) mine.emplace_back(w, impl_->text(w));
  }
  for (auto& [w, t] : mine) {
    if (t == title) return w;
  }
  std::optional<std::uint64_t> only;
  for (auto& [w, t] : mine) {
    if (t.empty()) continue;
    if (only) return std::nullopt;
    only = w;
  }
  return only;
}

Result<bool> X11Desktop::is_minimized(std::uint64_t window) {
  std::lock_guard lock(mutex_);
  if (impl_->display == nullptr) return fail("no X display");
  ErrorTrap trap(impl_->display);
  const Atom wm_state = impl_->atom("WM_STATE");
  auto state = impl_->cardinals(window, wm_state, wm_state);
  if (!state.empty() && state[0] == IconicState) return true;
  auto net = impl_->cardinals(window, impl_->atom("_NET_WM_STATE"), XA_ATOM);
  const Atom hidden = impl_->atom("_NET_WM_STATE_HIDDEN");
  return std::find(net.begin(), net.end(), hidden) != net.end();
}

Result<bool> X11Desktop::is_maximized(std::uint64_t window) {
  std::lock_guard lock(mutex_);
  if (impl_->display == nullptr) return fail("no X display");
  ErrorTrap trap(impl_->display);
  auto net = impl_->cardinals(window, impl_->atom("_NET_WM_STATE"), XA_ATOM);
  const Atom vert = impl_->atom("_NET_WM_STATE_MAXIMIZED_VERT");
  const Atom horz = impl_->atom("_NET_WM_STATE_MAXIMIZED_HORZ");
  return std::find(net.begin(), net.end(), vert) != net.end() && std::find(net.begin(), net.end(), horz) != net.end();
}

Result<int> X11Desktop::width(std::uint64_t window) {
  std::lock_guard lock(mutex_);
  if (impl_->display == nullptr) return fail("no X display");
  ErrorTrap trap(impl_->display);
  XWindowAttributes attrs;
  if (XGetWindowAttributes(impl_->display, window, &attrs) == 0) return fail("window gone");
  return attrs.width;
}

bool X11Desktop::activate(std::uint64_t window, std::chrono::milliseconds wait) {
  {
    std::lock_guard lock(mutex_);
    Display* d = impl_->display;
    if (d == nullptr) return false;
    ErrorTrap trap(d);
    if (impl_->has_window_manager()) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = impl_->atom("_NET_ACTIVE_WINDOW");
      event.xclient.format = 32;
      event.xclient.data.l[0] = 2;  // from a pager: window managers honour it without a user time
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(d, impl_->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
      XMapRaised(d, window);
      XSync(d, False);
      XSetInputFocus(d, window, RevertToParent, CurrentTime);
    }
    XSync(d, False);
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool retried = false;
  while (true) {
    {
      std::lock_guard lock(mutex_);
      ErrorTrap trap(impl_->display);
      if (impl_->focus_is_in(window)) return true;
      // Without a window manager a freshly mapped window takes the focus only once it is viewable.
      if (!retried && !impl_->has_window_manager()) {
        XWindowAttributes attrs;
        if (XGetWindowAttributes(impl_->display, window, &attrs) != 0 && attrs.map_state == IsViewable) {
          XSetInputFocus(impl_->display, window, RevertToParent, CurrentTime);
          XSync(impl_->display, False);
          retried = true;
        }
      }
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool X11Desktop::has_focus(std::uint64_t window) {
  std::lock_guard lock(mutex_);
  if (impl_->display == nullptr) return false;
  ErrorTrap trap(impl_->display);
  return impl_->focus_is_in(window);
}

Status X11Desktop::key_event(const std::string& key_name, bool press) {
  std::lock_guard lock(mutex_);
  Display* d = impl_->display;
  if (d == nullptr) return fail("no X display");
  ErrorTrap trap(d);
  const KeySym sym = XStringToKeysym(key_name.c_str());
  if (sym == NoSymbol) return fail("unknown key " + key_name);
  const KeyCode code = impl_->keycode_for(sym);
  if (code == 0) return fail("no key types " + key_name + " and no spare keycode is left for it");
  if (XTestFakeKeyEvent(d, code, press ? True : False, CurrentTime) == 0) return fail("key event refused");
  XFlush(d);
  return {};
}

void X11Desktop::give_back_keys() {
  std::lock_guard lock(mutex_);
  if (impl_->display == nullptr || impl_->borrowed.empty()) return;
  ErrorTrap trap(impl_->display);
  impl_->give_back();
}

}  // namespace wimbler::linux_platform
