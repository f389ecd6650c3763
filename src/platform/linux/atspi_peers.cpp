#include "platform/linux/atspi_peers.hpp"

#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "base/result.hpp"
#include "platform/linux/peer_address.hpp"

namespace wimbler::linux_platform::atspi {
namespace {

// A handshake given up still ends in its own time (its cancellation ends the reads it waits in);
// it is waited for this much longer, else left to finish on its own.
constexpr auto kAfterCancel = std::chrono::milliseconds(1000);

// A stream socket connected to the address's socket, or why there is none. A unix socket takes a
// connection at once or has no room for it, so nothing is waited for.
Result<int> connect_socket(const UnixSocketAddress& a) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name starts after a NUL; a path ends with one.
  const std::size_t room = sizeof(address.sun_path) - 1;
  if (a.name.size() > room) return fail("the socket's name is too long");
  std::memcpy(address.sun_path + (a.abstract ? 1 : 0), a.name.data(), a.name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + a.name.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(std::string("socket: ") + std::strerror(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EAGAIN) return fail("the socket takes no more connections");
    return fail(std::string("connect: ") + std::strerror(e));
  }
  return fd;
}

// The user of the process that serves the other end of a connected unix socket.
std::optional<std::uint32_t> server_user(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(credentials.uid);
}

// A handshake under way: the callback fills it in; one that is given up frees itself there.
struct Opening {
  GDBusConnection* connection = nullptr;
  GError* error = nullptr;
  bool done = false;
  bool abandoned = false;
};

void opened(GObject*, GAsyncResult* result, gpointer data) {
  auto* o = static_cast<Opening*>(data);
  o->connection = g_dbus_connection_new_finish(result, &o->error);
  o->done = true;
  if (!o->abandoned) return;
  if (o->connection != nullptr) {
    g_dbus_connection_close(o->connection, nullptr, nullptr, nullptr);
    g_object_unref(o->connection);
  }
  if (o->error != nullptr) g_error_free(o->error);
  delete o;
}

gboolean set_flag(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

// Runs `context` until `done` or `within` has passed; true when done.
bool run_until(GMainContext* context, const bool& done, std::chrono::milliseconds within) {
  bool expired = false;
  GSource* timer = g_timeout_source_new(static_cast<guint>(within.count()));
  g_source_set_callback(timer, set_flag, &expired, nullptr);
  g_source_attach(timer, context);
  while (!done && !expired) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  return done;
}

// The D-Bus client's handshake on a connected socket (taken), bounded by `within`: it runs beside
// this thread, which gives it up when the time has passed.
Result<GDBusConnection*> handshake(int fd, GMainContext* context, GCancellable* cancellable,
                                   std::chrono::milliseconds within) {
  GError* err = nullptr;
  GSocket* socket = g_socket_new_from_fd(fd, &err);
  if (socket == nullptr) {
    ::close(fd);
    const std::string text = std::string("socket: ") + (err != nullptr ? err->message : "unusable");
    g_clear_error(&err);
    return fail(text);
  }
  GSocketConnection* stream = g_socket_connection_factory_create_connection(socket);
  g_object_unref(socket);
  auto* o = new Opening;
  g_main_context_push_thread_default(context);
  g_dbus_connection_new(G_IO_STREAM(stream), nullptr, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr,
                        cancellable, opened, o);
  g_object_unref(stream);
  const bool in_time = run_until(context, o->done, within);
  if (!in_time) {
    g_cancellable_cancel(cancellable);
    run_until(context, o->done, kAfterCancel);
  }
  g_main_context_pop_thread_default(context);
  const std::string late = "no answer within " + std::to_string(within.count()) + " ms";
  if (!o->done) {
    o->abandoned = true;  // it frees itself when it ends
    return fail("the handshake did not end");
  }
  std::unique_ptr<Opening> opening(o);
  if (opening->connection == nullptr || !in_time || g_cancellable_is_cancelled(cancellable)) {
    std::string text = late;
    if (in_time && opening->error != nullptr) text = std::string("handshake: ") + opening->error->message;
    g_clear_error(&opening->error);
    if (opening->connection != nullptr) {
      g_dbus_connection_close_sync(opening->connection, nullptr, nullptr);
      g_object_unref(opening->connection);
    }
    return fail(text);
  }
  g_clear_error(&opening->error);
  g_dbus_connection_set_exit_on_close(opening->connection, FALSE);
  return opening->connection;
}

}  // namespace

void PeerConnections::open(const std::string& app, const std::string& address, GMainContext* context,
                           GCancellable* cancellable, Time now) {
  // Not a word to one refused before (a socket another user serves stays refused, however often
  // the application is asked for its address), nor to one whose next try is not due.
  if (!wants(app, now)) return;
  if (rules_.on_address(app, address, open_.size()) != PeerRules::Address::kConnect) return;
  const auto socket = unix_socket_of(address);  // the rules took it: there is one
  auto fd = connect_socket(*socket);
  if (!fd) {
    rules_.handshake_failed(app, "no peer connection: " + fd.error(), now);
    return;
  }
  // Not a word to a socket another user serves: an abstract name can be taken by anyone.
  if (!rules_.on_server_user(app, server_user(*fd))) {
    ::close(*fd);
    return;
  }
  auto connection = handshake(*fd, context, cancellable, timeout_);
  if (!connection) {
    rules_.handshake_failed(app, stopped_.load() ? "" : "no peer connection: " + connection.error(), now);
    return;
  }
  open_[app] = *connection;
}

GDBusConnection* PeerConnections::route(const std::string& app, Time now) {
  auto it = open_.find(app);
  if (it == open_.end()) return nullptr;
  if (g_dbus_connection_is_closed(it->second)) {
    failed(app, "peer connection failed: the application closed it", now);
    return nullptr;
  }
  return it->second;
}

void PeerConnections::judge(const std::string& app, const PeerCalls& calls, Time now) {
  if (has(app) && rules_.judge(app, calls, now) == PeerRules::Verdict::kLetGo) let_go(app);
}

void PeerConnections::failed(const std::string& app, const std::string& why, Time now) {
  if (!has(app)) return;
  let_go(app);
  rules_.failed(app, why, now);
}

void PeerConnections::let_go(const std::string& app) {
  auto it = open_.find(app);
  if (it == open_.end()) return;
  GDBusConnection* peer = it->second;
  open_.erase(it);
  if (!g_dbus_connection_is_closed(peer)) g_dbus_connection_close(peer, nullptr, nullptr, nullptr);
  g_object_unref(peer);
}

void PeerConnections::keep_of(const std::vector<std::string>& apps) {
  const std::set<std::string> living(apps.begin(), apps.end());
  for (auto it = open_.begin(); it != open_.end();) {
    const std::string app = it->first;
    ++it;
    if (living.count(app) == 0) let_go(app);
  }
  rules_.keep_only(living);
}

void PeerConnections::close_all() {
  for (auto& [app, peer] : open_) {
    if (!g_dbus_connection_is_closed(peer)) g_dbus_connection_close_sync(peer, nullptr, nullptr);
    g_object_unref(peer);
  }
  open_.clear();
  rules_.clear();
}

}  // namespace wimbler::linux_platform::atspi
