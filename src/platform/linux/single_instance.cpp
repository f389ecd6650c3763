/*
 * Makes one process per user the running program and lets later launches pass their working
 * directory and arguments to it. acquire() finds a private folder and tries a nonblocking
 * exclusive flock there. The winner calls listen() to serve a Unix socket on the GLib main loop. A
 * loser calls hand_over(), which connects, sends the encode_launch() bytes, shuts its writing side
 * and waits for a two-byte receipt. On the listening side each accepted connection gets a heap
 * Connection, read by one GLib source and bounded by a five-second timeout; whichever fires first
 * frees it.
 */
#include "platform/linux/single_instance.hpp"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

namespace wimbler::linux_platform {
namespace {

constexpr const char kMagic[] = "wimbler-launch";
// The largest launch message accepted; a longer one is dropped without a receipt.
constexpr std::size_t kMaxLaunch = 256 * 1024;
constexpr const char kReceipt[] = "ok";

// Reads errno at call time, so it must come before any other call that may change errno.
std::string errno_text(const char* what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

bool fill_address(sockaddr_un& address, const std::filesystem::path& path) {
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  const std::string p = path.string();
  // sun_path must hold the path and its NUL; a path that would fill it exactly is refused.
  if (p.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
  return true;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string encode_launch(const platform::SecondLaunch& launch) {
  // sizeof counts the NUL, so the magic is 15 bytes and ends with its own separator.
  std::string out(kMagic, sizeof(kMagic));  // with its NUL
  out += launch.cwd;
  out.push_back('\0');
  for (const auto& a : launch.args) {
    out += a;
    out.push_back('\0');
  }
  return out;
}

Result<platform::SecondLaunch> decode_launch(const std::string& bytes) {
  // This check comes before back(), so an empty message never reaches that call.
  if (bytes.size() < sizeof(kMagic) || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0) {
    return fail("not a launch message");
  }
  if (bytes.back() != '\0') return fail("a launch message ends with NUL");
  std::vector<std::string> fields;
  std::size_t start = sizeof(kMagic);
  // Every field ends in NUL, as checked above, so find never returns npos here. For example,
  // "wimbler-launch\0/home\0-v\0" gives the fields "/home" and "-v".
  while (start < bytes.size()) {
    const auto end = bytes.find('\0', start);
    fields.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  // The magic alone gives no fields and is refused; an empty cwd is still one field.
  if (fields.empty()) return fail("a launch message needs a working directory");
  platform::SecondLaunch launch;
  launch.cwd = fields.front();
  launch.args.assign(fields.begin() + 1, fields.end());
  return launch;
}

// One accepted connection being read. It deletes itself through close_connection(), so callers
// read owner before that call.
struct SingleInstance::Connection {
  SingleInstance* owner = nullptr;
  int fd = -1;
  unsigned source = 0;
  unsigned timeout = 0;
  std::string buffer;
};

namespace {

// Removes whichever of the two sources is still set, so the other callback can no longer run on
// the freed state.
void close_connection(SingleInstance::Connection* c) {
  if (c->source) g_source_remove(c->source);
  if (c->timeout) g_source_remove(c->timeout);
  if (c->fd >= 0) ::close(c->fd);
  delete c;
}

}  // namespace

SingleInstance::SingleInstance(std::string identifier) : identifier_(std::move(identifier)) {}

SingleInstance::~SingleInstance() { release(); }

Result<std::filesystem::path> SingleInstance::runtime_folder(const std::string& identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // $XDG_RUNTIME_DIR is used only when it is absolute, an existing directory, and owned by this
  // user.
  if (runtime && runtime[0] == '/') {
    struct stat st {};
    if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return std::filesystem::path(runtime);
  }
  const std::filesystem::path folder = fmt::format("/tmp/{}-{}", identifier, ::getuid());
  // A folder that already exists is accepted here and judged by the checks below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text("mkdir"));
  struct stat st {};
  // lstat, not stat, so a link at that name is seen as a link and refused.
  if (::lstat(folder.c_str(), &st) != 0) return fail(errno_text("lstat"));
  // Someone else's folder, a link or one open to others is not ours to trust.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) {
    return fail(fmt::format("{} is not a private folder of this user", folder.string()));
  }
  return folder;
}

Result<SingleInstance::Role> SingleInstance::acquire() {
  auto folder = runtime_folder(identifier_);
  if (!folder) return fail(folder.error());
  folder_ = *folder;
  const auto lock_path = folder_ / (identifier_ + ".lock");
  // O_NOFOLLOW refuses a link in place of the lock file; the lock lasts as long as lock_fd_ stays
  // open.
  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) return fail(errno_text("open lock file"));
  while (true) {
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) return Role::Primary;
    // Interrupted by a signal: tried again.
    if (errno == EINTR) continue;
    // EWOULDBLOCK means another process holds the lock, so this one closes its descriptor and
    // becomes Secondary.
    if (errno == EWOULDBLOCK) break;
    return fail(errno_text("flock"));
  }
  ::close(lock_fd_);
  lock_fd_ = -1;
  return Role::Secondary;
}

Status SingleInstance::hand_over(const platform::SecondLaunch& launch) {
  sockaddr_un address{};
  // hand_over() relies on the folder_ that acquire() set.
  if (!fill_address(address, folder_ / (identifier_ + ".sock"))) return fail("socket path too long");
  const std::string message = encode_launch(launch);
  // The running program may hold the lock a moment before its socket listens.
  const std::int64_t deadline = now_ms() + 2000;
  int fd = -1;
  while (true) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(errno_text("socket"));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) break;
    const int err = errno;
    ::close(fd);
    fd = -1;
    // Only a missing socket file or one not yet listening is waited for, every 10 ms until the
    // deadline; any other error ends at once.
    if ((err != ENOENT && err != ECONNREFUSED) || now_ms() > deadline) {
      errno = err;
      return fail(errno_text("connect"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::size_t sent = 0;
  while (sent < message.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error rather than a SIGPIPE; short sends go on from
    // `sent`.
    const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return fail(errno_text("send"));
    }
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  // Shutting the writing side tells the listener that the message is complete. The receipt is then
  // read until the peer closes, the buffer is full, or the time runs out.
  char receipt[8] = {};
  std::size_t got = 0;
  while (got < sizeof(receipt)) {
    pollfd p{fd, POLLIN, 0};
    const std::int64_t left = deadline + 1000 - now_ms();
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    const ssize_t n = ::recv(fd, receipt + got, sizeof(receipt) - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Only the first two bytes are compared with "ok".
  if (got < 2 || std::memcmp(receipt, kReceipt, 2) != 0) return fail("the running program did not confirm");
  return {};
}

Status SingleInstance::listen(std::function<void(platform::SecondLaunch)> on_launch) {
  on_launch_ = std::move(on_launch);
  const auto socket_path = folder_ / (identifier_ + ".sock");
  sockaddr_un address{};
  if (!fill_address(address, socket_path)) return fail("socket path too long");
  ::unlink(socket_path.c_str());  // left by a program that was killed; we hold the lock
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) return fail(errno_text("socket"));
  // The socket file is created with no rights for group or others; the old mask comes back right
  // after bind.
  const mode_t old_mask = ::umask(0077);
  const int bound = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::umask(old_mask);
  // Up to 8 connections may wait in the backlog.
  if (bound != 0 || ::listen(listen_fd_, 8) != 0) {
    const std::string error = errno_text("bind");
    ::close(listen_fd_);
    listen_fd_ = -1;
    return fail(error);
  }
  // The fd source calls on_accept with this, so the SingleInstance must outlive it; release()
  // removes it.
  listen_source_ = g_unix_fd_add(listen_fd_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&SingleInstance::on_accept), this);
  return {};
}

int SingleInstance::on_accept(int fd, unsigned, void* data) {
  auto* self = static_cast<SingleInstance*>(data);
  while (true) {
    // Nonblocking accepts drain every waiting connection; the loop ends at EAGAIN or any other
    // error.
    const int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conn < 0) break;
    ucred peer{};
    socklen_t len = sizeof(peer);
    // SO_PEERCRED gives the connecting process's uid; a connection from another user is closed
    // unread.
    if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
      ::close(conn);
      continue;
    }
    auto* c = new Connection{self, conn, 0, 0, {}};
    c->source = g_unix_fd_add(
        conn, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](int cfd, GIOCondition, gpointer p) -> gboolean {
          auto* state = static_cast<Connection*>(p);
          char chunk[4096];
          while (true) {
            // Reads until EAGAIN, which means more is to come so the source stays, or until end of
            // stream.
            const ssize_t n = ::recv(cfd, chunk, sizeof(chunk), 0);
            if (n > 0) {
              state->buffer.append(chunk, static_cast<std::size_t>(n));
              // Past kMaxLaunch the reading stops and the message is refused below.
              if (state->buffer.size() > kMaxLaunch) break;
              continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
            break;  // end of the message, or an error
          }
          auto launch = state->buffer.size() <= kMaxLaunch ? decode_launch(state->buffer)
                                                       : Result<platform::SecondLaunch>(fail("too long"));
          // The receipt goes only to a message that decodes; a refused sender just sees the
          // connection close.
          if (launch) (void)::send(cfd, kReceipt, 2, MSG_NOSIGNAL);
          // owner is taken before close_connection() deletes state.
          SingleInstance* owner = state->owner;
          state->source = 0;  // removed by returning G_SOURCE_REMOVE
          close_connection(state);
          // The launch handler runs after the connection is gone.
          if (launch && owner->on_launch_) owner->on_launch_(std::move(*launch));
          return G_SOURCE_REMOVE;
        },
        c);
    // Five seconds after accept the connection is closed whatever has arrived, which also removes
    // its read source.
    c->timeout = g_timeout_add_seconds(
        5,
        [](gpointer p) -> gboolean {
          auto* state = static_cast<Connection*>(p);
          state->timeout = 0;
          close_connection(state);
          return G_SOURCE_REMOVE;
        },
        c);
  }
  return G_SOURCE_CONTINUE;
}

void SingleInstance::release() {
  // Each step is guarded and then zeroed, so release() may run again, as the destructor does.
  if (listen_source_) {
    g_source_remove(listen_source_);
    listen_source_ = 0;
  }
  // Only a process that listened removes the socket file; a Secondary leaves the running program's
  // socket alone.
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    ::unlink((folder_ / (identifier_ + ".sock")).c_str());
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

}  // namespace wimbler::linux_platform
