// The direct connections to accessibility applications, on real sockets: a socket another user
// serves is connected to once, to learn whose it is, without a word sent, and never again, however
// often the application hands out its address.

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/atspi_peers.hpp"

namespace wimbler::linux_platform::atspi {
namespace {

using namespace std::chrono_literals;

// A socket in the abstract namespace (anyone may take a name there) served by a child process
// running as another user. Told to stop, it counts the connections made to it and the bytes sent.
class ForeignSocket {
 public:
  explicit ForeignSocket(uid_t uid) : name_("wimbler-peer-test-" + std::to_string(getpid())) {
    int ready[2];
    int stop[2];
    int report[2];
    if (pipe(ready) != 0 || pipe(stop) != 0 || pipe(report) != 0) return;
    pid_ = fork();
    if (pid_ == 0) serve(uid, ready[1], stop[0], report[1]);
    close(ready[1]);
    close(stop[0]);
    close(report[1]);
    stop_ = stop[1];
    report_ = report[0];
    char ok = 0;
    ready_ = pid_ > 0 && read(ready[0], &ok, 1) == 1 && ok == '1';
    close(ready[0]);
  }
  ~ForeignSocket() {
    if (pid_ > 0) (void)stop();
  }

  bool ready() const { return ready_; }
  std::string address() const { return "unix:abstract=" + name_; }

  struct Seen {
    int connections = -1;
    long bytes = -1;
  };
  Seen stop() {
    Seen seen;
    if (pid_ <= 0) return seen;
    if (write(stop_, "1", 1) != 1 || read(report_, &seen, sizeof seen) != sizeof seen) seen = Seen{};
    close(stop_);
    close(report_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return seen;
  }

 private:
  // The child: system calls only, then _exit.
  [[noreturn]] void serve(uid_t uid, int ready, int stop, int report) {
    const gid_t gid = static_cast<gid_t>(uid);
    const bool dropped = setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + 1, name_.data(), name_.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size());
    // The listener's credentials are those its clients read.
    const bool listening = dropped && listener >= 0 &&
                           bind(listener, reinterpret_cast<const sockaddr*>(&a), length) == 0 &&
                           listen(listener, 16) == 0;
    (void)!write(ready, listening ? "1" : "0", 1);
    char c = 0;
    (void)!read(stop, &c, 1);
    Seen seen{0, 0};
    for (int fd; (fd = accept(listener, nullptr, nullptr)) >= 0; close(fd)) {
      ++seen.connections;
      char buffer[256];
      for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) seen.bytes += got;
    }
    (void)!write(report, &seen, sizeof seen);
    _exit(0);
  }

  std::string name_;
  pid_t pid_ = -1;
  int stop_ = -1;
  int report_ = -1;
  bool ready_ = false;
};

TEST(PeerConnections, ASocketAnotherUserServesIsConnectedToOnceAndNeverAgain) {
  if (geteuid() != 0) GTEST_SKIP() << "serving a socket as another user takes root";
  constexpr uid_t kOther = 65534;
  ForeignSocket foreign(kOther);
  ASSERT_TRUE(foreign.ready());

  std::vector<std::string> notes;
  std::atomic<bool> stopped{false};
  PeerConnections peers(200ms, static_cast<std::uint32_t>(getuid()),
                        [&notes](const std::string& line) { notes.push_back(line); }, stopped);
  // A refused socket never hears the handshake that these would serve.
  GMainContext* const context = nullptr;
  GCancellable* const cancellable = nullptr;
  const std::string app = ":1.7";
  const PeerConnections::Time start{};
  peers.open(app, foreign.address(), context, cancellable, start);
  // The application hands out its address again: asked a minute later, and a day later (as when
  // the cache of applications already woken has turned over).
  peers.open(app, foreign.address(), context, cancellable, start + 1min);
  peers.open(app, foreign.address(), context, cancellable, start + 24h);
  EXPECT_FALSE(peers.has(app));

  const ForeignSocket::Seen seen = foreign.stop();
  EXPECT_EQ(seen.connections, 1) << "connected to again after it was refused";
  EXPECT_EQ(seen.bytes, 0);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("peer socket refused: served by user 65534"), std::string::npos) << notes[0];
}

}  // namespace
}  // namespace wimbler::linux_platform::atspi
