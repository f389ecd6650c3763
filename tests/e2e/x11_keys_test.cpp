// The Ctrl+W chord through XTest on a virtual desktop of its own (Xvfb), received by a small X client
// window: with the usual keymap, and with one that has no Latin group, where no key types "w" and a
// spare keycode is mapped to it for the chord and given back once the keys have been read, also by
// a window that reads them late.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#undef Status
#undef None

#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/x11_desktop.hpp"
#include "platform/linux/x11_input.hpp"

namespace wimbler::linux_platform {
namespace {

using namespace std::chrono_literals;

// Xvfb on a display it picks itself (-displayfd), stopped by its pid.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    char buffer[16] = {};
    std::size_t got = 0;
    while (got < sizeof(buffer) - 1) {
      const ssize_t n = ::read(fds[0], buffer + got, sizeof(buffer) - 1 - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      if (buffer[got - 1] == '\n') break;
    }
    ::close(fds[0]);
    if (got > 0 && buffer[got - 1] == '\n') name_ = ":" + std::string(buffer, got - 1);
  }
  ~VirtualDisplay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

using Keymap = std::vector<KeySym>;

Keymap keymap_of(Display* d) {
  int min_code = 0;
  int max_code = 0;
  XDisplayKeycodes(d, &min_code, &max_code);
  int per_code = 0;
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
  Keymap out(map, map + static_cast<std::ptrdiff_t>(max_code - min_code + 1) * per_code);
  XFree(map);
  out.push_back(static_cast<KeySym>(per_code));
  return out;
}

// Every Latin letter of the keymap becomes a Cyrillic one: no key types "w" any more.
void drop_latin(Display* d) {
  int min_code = 0;
  int max_code = 0;
  XDisplayKeycodes(d, &min_code, &max_code);
  int per_code = 0;
  const int count = max_code - min_code + 1;
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min_code), count, &per_code);
  for (int i = 0; i < count * per_code; ++i) {
    if (map[i] >= XK_a && map[i] <= XK_z) map[i] = XK_Cyrillic_a + (map[i] - XK_a);
    if (map[i] >= XK_A && map[i] <= XK_Z) map[i] = XK_Cyrillic_A + (map[i] - XK_A);
  }
  XChangeKeyboardMapping(d, min_code, per_code, map, count);
  XFree(map);
  XSync(d, False);
}

struct KeySeen {
  bool press = false;
  KeySym sym = 0;
  bool control = false;
  bool operator==(const KeySeen&) const = default;
};

void PrintTo(const KeySeen& k, std::ostream* out) {
  const char* name = XKeysymToString(k.sym);
  *out << (k.press ? "press " : "release ") << (name != nullptr ? name : "NoSymbol") << (k.control ? " +ctrl" : "");
}

// A window on its own connection that writes down the keys it gets, translated as it reads them
// (as a busy client does, it may start reading a while after they came).
class KeyWindow {
 public:
  explicit KeyWindow(const std::string& display, std::chrono::milliseconds reads_after = 0ms)
      : d_(XOpenDisplay(display.c_str())), reads_after_(reads_after) {
    if (d_ == nullptr) return;
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 10, 10, 200, 100, 0, 0, 0);
    XSelectInput(d_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XSync(d_, False);
    reader_ = std::thread([this] { read(); });
  }
  ~KeyWindow() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (d_ != nullptr) XCloseDisplay(d_);
  }
  Window window() const { return window_; }
  std::vector<KeySeen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  bool wait_for(std::size_t n, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (seen().size() >= n) return true;
      std::this_thread::sleep_for(5ms);
    }
    return seen().size() >= n;
  }

 private:
  void read() {
    const auto start = std::chrono::steady_clock::now() + reads_after_;
    while (!stop_ && std::chrono::steady_clock::now() < start) std::this_thread::sleep_for(1ms);
    while (!stop_) {
      if (XPending(d_) == 0) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type == MappingNotify) {
        XRefreshKeyboardMapping(&e.xmapping);
      } else if (e.type == KeyPress || e.type == KeyRelease) {
        std::lock_guard lock(mutex_);
        seen_.push_back({e.type == KeyPress, XLookupKeysym(&e.xkey, 0), (e.xkey.state & ControlMask) != 0});
      }
    }
  }

  Display* d_;
  std::chrono::milliseconds reads_after_;
  Window window_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<KeySeen> seen_;
  std::thread reader_;
};

TEST(X11Keys, CtrlWArrivesAsCtrlWAlsoWhenNoKeyTypesW) {
  VirtualDisplay xvfb;
  ASSERT_FALSE(xvfb.name().empty()) << "Xvfb did not start";
  ::setenv("DISPLAY", xvfb.name().c_str(), 1);
  Display* me = XOpenDisplay(xvfb.name().c_str());
  ASSERT_NE(me, nullptr);

  const std::vector<KeySeen> ctrl_w{
      {true, XK_Control_L, false}, {true, XK_w, true}, {false, XK_w, true}, {false, XK_Control_L, true}};
  struct Case {
    bool latin;
    std::chrono::milliseconds reads_after;
    const char* what;
  };
  const Case cases[] = {{true, 0ms, "with a Latin group"},
                        {false, 0ms, "without a Latin group"},
                        {false, 500ms, "without a Latin group, read half a second late"}};
  bool dropped = false;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (!k.latin && !dropped) drop_latin(me);
    dropped = dropped || !k.latin;
    const Keymap before = keymap_of(me);
    KeyWindow target(xvfb.name(), k.reads_after);
    ASSERT_NE(target.window(), 0u);

    auto desktop = std::make_shared<X11Desktop>();
    auto input = make_x11_input(desktop);
    ASSERT_TRUE(input->bring_to_front(target.window()));
    const Status sent = input->send_key_chord({"Control_L", "w"}, 20ms);
    ASSERT_TRUE(sent.ok()) << sent.error();
    ASSERT_TRUE(target.wait_for(4, 3s));
    input->give_back_keys();
    EXPECT_EQ(target.seen(), ctrl_w);
    EXPECT_EQ(keymap_of(me), before) << "the keymap is given back as it was";
  }
  XCloseDisplay(me);
}

}  // namespace
}  // namespace wimbler::linux_platform
