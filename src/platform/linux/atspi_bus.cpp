#include "platform/linux/atspi_bus.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

#include "platform/linux/peer_address.hpp"

namespace wimbler::linux_platform::atspi {
namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kStopped = "the accessibility service has stopped";
// Asking the session for the bus address may start the bus first.
constexpr int kAddressTimeoutMs = 2000;
// At most this many applications are spoken to directly; the rest stay on the bus.
constexpr std::size_t kMostPeers = 256;
// An application whose connection failed is asked again after this long (a browser busy for a
// moment gets its direct connection back; one that never answers on it costs a time-out now and
// then).
constexpr auto kPeerRetry = std::chrono::seconds(30);
// A peer connection is let go after this many calls in a row that it left unanswered in time while
// the bus carried them.
constexpr int kLateBeforeDrop = 2;
constexpr auto kFirstHandshakeRetry = std::chrono::milliseconds(1000);
// A peer handshake given up still ends in its own time (its cancellation ends the reads it waits
// in); it is waited for this much longer, else left to finish on its own.
constexpr auto kAfterCancel = std::chrono::milliseconds(1000);

// A GError turned into an error text, freeing it.
Error take_error(GError* error, const std::string& what) {
  std::string text = what;
  if (error != nullptr) {
    g_dbus_error_strip_remote_error(error);
    text += ": ";
    text += error->message;
    g_error_free(error);
  }
  return Error{text};
}

struct Unref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Owned = std::unique_ptr<GVariant, Unref>;

Ref ref_of(GVariant* so) {
  const gchar* bus = nullptr;
  const gchar* path = nullptr;
  g_variant_get(so, "(&s&o)", &bus, &path);
  return Ref{bus, path};
}

// The object references of a reply whose first value is a list of them, a(so); takes the reply.
std::vector<Ref> refs_of(GVariant* reply) {
  GVariant* list = g_variant_get_child_value(reply, 0);
  std::vector<Ref> out;
  const gsize n = g_variant_n_children(list);
  out.reserve(n);
  for (gsize i = 0; i < n; ++i) {
    GVariant* item = g_variant_get_child_value(list, i);
    out.push_back(ref_of(item));
    g_variant_unref(item);
  }
  g_variant_unref(list);
  g_variant_unref(reply);
  return out;
}

// The states of a GetState reply, (au).
States states_of(GVariant* reply) {
  GVariant* words = g_variant_get_child_value(reply, 0);
  gsize n = 0;
  const auto* data = static_cast<const guint32*>(g_variant_get_fixed_array(words, &n, sizeof(guint32)));
  States out;
  for (gsize i = 0; i < n && i < out.words.size(); ++i) out.words[i] = data[i];
  g_variant_unref(words);
  return out;
}

Result<std::string> address_of_bus() {
  if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env != nullptr && *env != '\0') return std::string(env);
  GError* err = nullptr;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (session == nullptr) return take_error(err, "session bus");
  GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                kAddressTimeoutMs, nullptr, &err);
  g_object_unref(session);
  if (reply == nullptr) return take_error(err, "accessibility bus address");
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  std::string out = address;
  g_variant_unref(reply);
  if (out.empty()) return fail("the accessibility bus has no address");
  return out;
}

// Whether a failed call to a peer was answered by the peer (an error it sent, a reply of the wrong
// type): the same would come over the bus. Anything else (no answer in time, the connection
// closed) is the peer connection's failure.
bool answered(const GError* error) {
  return error != nullptr && (g_dbus_error_is_remote_error(error) ||
                              g_error_matches(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT));
}

// A peer handshake under way: the callback fills it in; one that is given up frees itself there.
struct Opening {
  GDBusConnection* connection = nullptr;
  GError* error = nullptr;
  bool done = false;
  bool abandoned = false;
};

void opened(GObject*, GAsyncResult* result, gpointer data) {
  auto* o = static_cast<Opening*>(data);
  o->connection = g_dbus_connection_new_for_address_finish(result, &o->error);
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

// Whether the other end of the connection's socket runs as our own user.
bool served_by_own_user(GDBusConnection* connection) {
  GIOStream* stream = g_dbus_connection_get_stream(connection);
  if (!G_IS_SOCKET_CONNECTION(stream)) return false;
  GSocket* socket = g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream));
  GCredentials* credentials = g_socket_get_credentials(socket, nullptr);
  if (credentials == nullptr) return false;
  const uid_t uid = g_credentials_get_unix_user(credentials, nullptr);
  g_object_unref(credentials);
  return uid == getuid();
}

}  // namespace

Bus::~Bus() {
  disconnect();
  if (context_ != nullptr) g_main_context_unref(context_);
}

void Bus::close_peers() {
  for (auto& [name, peer] : peers_) {
    if (!g_dbus_connection_is_closed(peer)) g_dbus_connection_close_sync(peer, nullptr, nullptr);
    g_object_unref(peer);
  }
  peers_.clear();
  peer_records_.clear();
}

void Bus::peer_failed(const std::string& bus_name, const std::string& why, bool handshake) {
  PeerRecord& r = peer_records_[bus_name];
  ++r.failures;
  // A handshake given up is tried again soon, then less and less often: a browser that is starting
  // up answers late for a few seconds.
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kPeerRetry);
  if (handshake) wait = std::min(wait, kFirstHandshakeRetry * (1 << std::min(r.failures - 1, 5)));
  r.retry_at = std::chrono::steady_clock::now() + wait;
  // One line per application, however often it fails.
  if (r.failures == 1 && !why.empty()) note("atspi: " + bus_name + ": " + why + "; its calls go over the bus");
}

bool Bus::wants_peer(const std::string& bus_name) const {
  if (has_peer(bus_name)) return false;
  auto it = peer_records_.find(bus_name);
  if (it == peer_records_.end()) return true;
  return !it->second.settled && std::chrono::steady_clock::now() >= it->second.retry_at;
}

void Bus::keep_peers_of(const std::vector<std::string>& bus_names) {
  const std::set<std::string> living(bus_names.begin(), bus_names.end());
  for (auto it = peers_.begin(); it != peers_.end();) {
    if (living.count(it->first) == 0) {
      if (!g_dbus_connection_is_closed(it->second)) g_dbus_connection_close(it->second, nullptr, nullptr, nullptr);
      g_object_unref(it->second);
      it = peers_.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(peer_records_, [&](const auto& entry) { return living.count(entry.first) == 0; });
}

void Bus::drop_peer(const std::string& bus_name, const std::string& why) {
  auto it = peers_.find(bus_name);
  if (it == peers_.end()) return;
  GDBusConnection* peer = it->second;
  peers_.erase(it);
  if (!g_dbus_connection_is_closed(peer)) g_dbus_connection_close(peer, nullptr, nullptr, nullptr);
  g_object_unref(peer);
  peer_records_[bus_name].late_in_a_row = 0;
  peer_failed(bus_name, why);
}

void Bus::disconnect() {
  close_peers();
  if (connection_ == nullptr) return;
  if (!g_dbus_connection_is_closed(connection_)) g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  connection_ = nullptr;
  // Let the connection's last notices (its closing) run and let go of it.
  while (g_main_context_iteration(context_, FALSE)) {
  }
}

GCancellable* Bus::begin_handshake() {
  std::lock_guard lock(connecting_mutex_);
  if (stopped()) return nullptr;
  connecting_ = g_cancellable_new();
  return connecting_;
}

void Bus::end_handshake(GCancellable* cancellable) {
  {
    std::lock_guard lock(connecting_mutex_);
    connecting_ = nullptr;
  }
  g_object_unref(cancellable);
}

void Bus::stop() {
  std::lock_guard lock(connecting_mutex_);
  stopped_.store(true);
  if (connecting_ != nullptr) g_cancellable_cancel(connecting_);
}

Status Bus::connect() {
  if (stopped()) return fail(kStopped);
  if (context_ == nullptr) context_ = g_main_context_new();
  while (g_main_context_iteration(context_, FALSE)) {
  }
  if (connection_ != nullptr && !g_dbus_connection_is_closed(connection_)) return {};
  disconnect();
  auto address = address_of_bus();
  if (!address) return fail(address.error());
  // The handshake waits for the bus without a time-out of its own: stop() cancels it.
  GCancellable* cancellable = begin_handshake();
  if (cancellable == nullptr) return fail(kStopped);
  GError* err = nullptr;
  // The connection reports to the context that is the thread's own while it is made.
  g_main_context_push_thread_default(context_);
  connection_ = g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable, &err);
  g_main_context_pop_thread_default(context_);
  end_handshake(cancellable);
  if (connection_ == nullptr) return take_error(err, stopped() ? kStopped : "accessibility bus");
  g_dbus_connection_set_exit_on_close(connection_, FALSE);
  ++generation_;
  return {};
}

GVariant* Bus::call_on(GDBusConnection* connection, const char* bus_name, const char* path, const char* iface,
                       const char* method, GVariant* params, const char* reply_type, GError** error) {
  return g_dbus_connection_call_sync(connection, bus_name, path, iface, method, params, G_VARIANT_TYPE(reply_type),
                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(timeout_.count()), nullptr,
                                     error);
}

Result<GVariant*> Bus::call(const char* bus_name, const char* path, const char* iface, const char* method,
                            GVariant* params, const char* reply_type, bool repeatable) {
  // Ours until the end, as it may be sent twice.
  Owned owned_params(params != nullptr ? g_variant_ref_sink(params) : nullptr);
  if (connection_ == nullptr || stopped()) {
    return fail(stopped() ? kStopped : "not connected to the accessibility bus");
  }
  GError* err = nullptr;
  GVariant* reply = nullptr;
  bool sent = false;
  if (auto peer = peers_.find(bus_name); peer != peers_.end() && g_dbus_connection_is_closed(peer->second)) {
    // Closed by the application between two calls (one that has ended is forgotten with its name).
    drop_peer(bus_name, "peer connection failed: the application closed it");
  } else if (peer != peers_.end()) {
    // A peer connection has no bus names: the application is the other end.
    reply = call_on(peer->second, nullptr, path, iface, method, params, reply_type, &err);
    sent = true;
    if (reply == nullptr && !answered(err)) {
      const bool late = g_error_matches(err, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
      const std::string why = std::string("peer connection failed in ") + method + ": " + err->message;
      g_clear_error(&err);
      if (!late) {
        drop_peer(bus_name, why);
        // A change that may have been made already is not made twice.
        if (!repeatable) return fail(std::string(method) + ": the application did not answer");
        sent = false;
      } else if (!repeatable) {
        return fail(std::string(method) + ": the application did not answer in time");
      } else if (!stopped()) {
        // Asked again over the bus. An application that answers there in time was either busy
        // for a moment (browsers are, now and then, for a few hundred milliseconds) or has given
        // up its own connection: only once it is late there again, with no answer in between,
        // is the connection let go.
        reply = call_on(connection_, bus_name, path, iface, method, params, reply_type, &err);
        if ((reply != nullptr || answered(err)) && ++peer_records_[bus_name].late_in_a_row >= kLateBeforeDrop) {
          drop_peer(bus_name, why);
        }
      }
    } else if (auto r = peer_records_.find(bus_name); r != peer_records_.end()) {
      r->second.late_in_a_row = 0;
    }
    if (stopped()) {
      if (reply != nullptr) g_variant_unref(reply);
      g_clear_error(&err);
      return fail(kStopped);
    }
  }
  if (!sent) reply = call_on(connection_, bus_name, path, iface, method, params, reply_type, &err);
  if (reply == nullptr) {
    unknown_method_ = g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    return take_error(err, method);
  }
  unknown_method_ = false;
  return reply;
}

Result<GVariant*> Bus::property(const Ref& of, const char* iface, const char* name, const char* value_type) {
  auto reply = call(of.bus.c_str(), of.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", iface, name), "(v)");
  if (!reply) return fail(reply.error());
  Owned owned(*reply);
  GVariant* value = nullptr;
  g_variant_get(owned.get(), "(v)", &value);
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE(value_type))) {
    g_variant_unref(value);
    return fail(std::string(name) + ": unexpected type");
  }
  return value;
}

Result<std::vector<Ref>> Bus::children(const Ref& of) {
  auto reply = call(of.bus.c_str(), of.path.c_str(), kAccessible, "GetChildren", nullptr, "(a(so))");
  if (!reply && unknown_method_) {
    // Not every toolkit offers the whole list: then one by one, up to the first that fails.
    auto count = child_count(of);
    if (!count) return fail(count.error());
    std::vector<Ref> out;
    for (std::int32_t i = 0; i < *count && i < 4096; ++i) {
      auto child = child_at(of, i);
      if (!child) break;
      out.push_back(std::move(*child));
    }
    return out;
  }
  if (!reply) return fail(reply.error());
  return refs_of(*reply);
}

Result<std::int32_t> Bus::child_count(const Ref& of) {
  auto value = property(of, kAccessible, "ChildCount", "i");
  if (!value) return fail(value.error());
  const std::int32_t n = g_variant_get_int32(*value);
  g_variant_unref(*value);
  return n;
}

Result<Ref> Bus::child_at(const Ref& of, std::int32_t index) {
  auto reply = call(of.bus.c_str(), of.path.c_str(), kAccessible, "GetChildAtIndex", g_variant_new("(i)", index),
                    "((so))");
  if (!reply) return fail(reply.error());
  Owned owned(*reply);
  GVariant* so = g_variant_get_child_value(owned.get(), 0);
  Ref out = ref_of(so);
  g_variant_unref(so);
  return out;
}

Result<std::string> Bus::name(const Ref& of) {
  auto value = property(of, kAccessible, "Name", "s");
  if (!value) return fail(value.error());
  std::string out = g_variant_get_string(*value, nullptr);
  g_variant_unref(*value);
  return out;
}

Result<Ref> Bus::parent(const Ref& of) {
  auto value = property(of, kAccessible, "Parent", "(so)");
  if (!value) return fail(value.error());
  Ref out = ref_of(*value);
  g_variant_unref(*value);
  return out;
}

Result<std::uint32_t> Bus::role(const Ref& of) {
  auto reply = call(of.bus.c_str(), of.path.c_str(), kAccessible, "GetRole", nullptr, "(u)");
  if (!reply) return fail(reply.error());
  guint32 r = 0;
  g_variant_get(*reply, "(u)", &r);
  g_variant_unref(*reply);
  return static_cast<std::uint32_t>(r);
}

Result<States> Bus::states(const Ref& of) {
  auto reply = call(of.bus.c_str(), of.path.c_str(), kAccessible, "GetState", nullptr, "(au)");
  if (!reply) return fail(reply.error());
  Owned owned(*reply);
  return states_of(owned.get());
}

Status Bus::read_attributes(const Ref& of) {
  auto reply = call(of.bus.c_str(), of.path.c_str(), kAccessible, "GetAttributes", nullptr, "(a{ss})");
  if (!reply) return fail(reply.error());
  g_variant_unref(*reply);
  return {};
}

Result<std::string> Bus::toolkit_name(const std::string& bus_name) {
  auto value = property(Ref{bus_name, kRootPath}, "org.a11y.atspi.Application", "ToolkitName", "s");
  if (!value) return fail(value.error());
  std::string out = g_variant_get_string(*value, nullptr);
  g_variant_unref(*value);
  return out;
}

Status Bus::open_peer(const std::string& bus_name) {
  auto reply = call(bus_name.c_str(), kRootPath, "org.a11y.atspi.Application", "GetApplicationBusAddress", nullptr, "(s)");
  if (!reply) {
    peer_failed(bus_name, "");
    return fail(reply.error());
  }
  const gchar* given = nullptr;
  g_variant_get(*reply, "(&s)", &given);
  const std::string address = given;
  g_variant_unref(*reply);
  if (has_peer(bus_name)) return {};
  if (address.empty() || peers_.size() >= kMostPeers) {
    peer_records_[bus_name].settled = address.empty();
    return {};
  }
  if (!is_unix_socket_address(address)) {
    peer_records_[bus_name].settled = true;
    note("atspi: " + bus_name + ": peer address refused (not a unix socket): \"" + printable_address(address) +
         "\"; its calls go over the bus");
    return {};
  }
  auto peer = connect_to_peer(address);
  if (!peer) {
    peer_failed(bus_name, stopped() ? "" : "no peer connection: " + peer.error(), true);
    return {};
  }
  peers_[bus_name] = *peer;
  return {};
}

Result<GDBusConnection*> Bus::connect_to_peer(const std::string& address) {
  GCancellable* cancellable = begin_handshake();
  if (cancellable == nullptr) return fail(kStopped);
  // The handshake has no time-out of its own: it runs beside this thread, which gives it up when
  // the time-out has passed.
  auto* o = new Opening;
  g_main_context_push_thread_default(context_);
  g_dbus_connection_new_for_address(address.c_str(), G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr,
                                    cancellable, opened, o);
  bool in_time = run_until(context_, o->done, timeout_);
  if (!in_time) {
    g_cancellable_cancel(cancellable);
    run_until(context_, o->done, kAfterCancel);
  }
  g_main_context_pop_thread_default(context_);
  end_handshake(cancellable);
  if (!o->done) {
    o->abandoned = true;  // it frees itself when it ends
    return fail("the handshake did not end");
  }
  std::unique_ptr<Opening> opening(o);
  if (opening->connection == nullptr) {
    if (!in_time) {
      g_clear_error(&opening->error);
      return fail("no answer within " + std::to_string(timeout_.count()) + " ms");
    }
    return take_error(opening->error, "handshake");
  }
  GDBusConnection* connection = opening->connection;
  g_clear_error(&opening->error);
  if (!in_time || stopped() || !served_by_own_user(connection)) {
    const bool foreign = in_time && !stopped();
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    if (foreign) return fail("the socket is not served by this user");
    return fail(stopped() ? kStopped : "no answer within " + std::to_string(timeout_.count()) + " ms");
  }
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

namespace {

// The answers of calls in flight together, filled in by their callbacks on the bus's context.
struct Pending {
  // What a call needs to be sent again over the bus; the parameters are held until the end.
  struct Again {
    const char* bus_name;
    const char* path;
    const char* iface;
    const char* method;
    GVariant* params;
    const char* reply_type;
    bool direct;  // sent over a peer connection first
  };
  std::vector<Again> again;
  std::vector<GVariant*> replies;
  std::vector<bool> late;     // no answer over the peer connection within the time-out
  std::vector<bool> retried;  // sent again over the bus
  std::size_t open = 0;
  GDBusConnection* bus = nullptr;
  int ms = 0;
};

struct Slot {
  Pending* pending;
  std::size_t index;
};

void answered_into(GObject* source, GAsyncResult* result, gpointer data) {
  auto* slot = static_cast<Slot*>(data);
  Pending& p = *slot->pending;
  const std::size_t i = slot->index;
  GError* error = nullptr;
  p.replies[i] = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (error != nullptr) {
    const bool timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    const bool unanswered = !answered(error);
    g_error_free(error);
    Pending::Again& a = p.again[i];
    if (unanswered && a.direct && !p.retried[i]) {
      // Late on the application's own connection, or that connection closed: asked again over
      // the bus at once.
      p.retried[i] = true;
      p.late[i] = timed_out;
      g_dbus_connection_call(p.bus, a.bus_name, a.path, a.iface, a.method, a.params, G_VARIANT_TYPE(a.reply_type),
                             G_DBUS_CALL_FLAGS_NO_AUTO_START, p.ms, nullptr, answered_into, slot);
      return;
    }
  }
  --p.open;
  delete slot;
}

// The rule of a search: any state, any attributes, one of the roles (a bit set of four words),
// any interfaces, not inverted; the matches in document order, all of them.
GVariant* match_params(const std::vector<std::uint32_t>& roles) {
  constexpr gint32 kMatchAll = 1;
  constexpr gint32 kMatchAny = 2;
  constexpr guint32 kSortCanonical = 1;
  std::array<std::uint32_t, 4> role_bits{};
  for (std::uint32_t r : roles) {
    if (r < 128) role_bits[r / 32] |= 1u << (r % 32);
  }
  GVariantBuilder states;
  g_variant_builder_init(&states, G_VARIANT_TYPE("ai"));
  g_variant_builder_add(&states, "i", 0);
  g_variant_builder_add(&states, "i", 0);
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  GVariantBuilder role_words;
  g_variant_builder_init(&role_words, G_VARIANT_TYPE("ai"));
  for (std::uint32_t w : role_bits) g_variant_builder_add(&role_words, "i", static_cast<gint32>(w));
  GVariantBuilder interfaces;
  g_variant_builder_init(&interfaces, G_VARIANT_TYPE("as"));
  return g_variant_new("((aiia{ss}iaiiasib)uib)", &states, kMatchAll, &attributes, kMatchAll, &role_words, kMatchAny,
                       &interfaces, kMatchAll, FALSE, kSortCanonical, 0, TRUE);
}

}  // namespace

std::vector<GVariant*> Bus::call_all(const std::vector<Call>& calls) {
  Pending pending;
  pending.replies.assign(calls.size(), nullptr);
  pending.late.assign(calls.size(), false);
  pending.retried.assign(calls.size(), false);
  for (const Call& c : calls) {
    GVariant* params = c.params != nullptr ? g_variant_ref_sink(c.params) : nullptr;
    pending.again.push_back(
        Pending::Again{c.of->bus.c_str(), c.of->path.c_str(), c.iface, c.method, params, c.reply_type, false});
  }
  if (connection_ != nullptr && !stopped()) {
    pending.bus = connection_;
    pending.ms = static_cast<int>(timeout_.count());
    g_main_context_push_thread_default(context_);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      Pending::Again& a = pending.again[i];
      GDBusConnection* route = connection_;
      const char* destination = a.bus_name;
      if (auto peer = peers_.find(calls[i].of->bus);
          peer != peers_.end() && !g_dbus_connection_is_closed(peer->second)) {
        route = peer->second;
        destination = nullptr;
        a.direct = true;
      }
      g_dbus_connection_call(route, destination, a.path, a.iface, a.method, a.params, G_VARIANT_TYPE(a.reply_type),
                             G_DBUS_CALL_FLAGS_NO_AUTO_START, pending.ms, nullptr, answered_into,
                             new Slot{&pending, i});
      ++pending.open;
    }
    // Every call ends by its time-outs at the latest.
    while (pending.open > 0) g_main_context_iteration(context_, TRUE);
    g_main_context_pop_thread_default(context_);
  }
  for (Pending::Again& a : pending.again) {
    if (a.params != nullptr) g_variant_unref(a.params);
  }
  // A peer connection that answered any of them is alive; one that was late with all it was
  // asked counts that once, as a single late call does.
  std::unordered_map<std::string, bool> alive;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (!pending.again[i].direct) continue;
    const bool answered_here = !pending.late[i];
    auto [it, added] = alive.try_emplace(calls[i].of->bus, answered_here);
    if (!added) it->second = it->second || answered_here;
  }
  for (const auto& [bus_name, answered_here] : alive) {
    PeerRecord& r = peer_records_[bus_name];
    if (answered_here) {
      r.late_in_a_row = 0;
    } else if (++r.late_in_a_row >= kLateBeforeDrop && has_peer(bus_name)) {
      drop_peer(bus_name, "peer connection failed: calls late");
    }
  }
  return pending.replies;
}

std::vector<std::optional<std::vector<Ref>>> Bus::lists_of(const std::vector<Call>& calls) {
  std::vector<std::optional<std::vector<Ref>>> out(calls.size());
  const auto replies = call_all(calls);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (replies[i] != nullptr) out[i] = refs_of(replies[i]);
  }
  return out;
}

std::vector<std::optional<std::vector<Ref>>> Bus::children_of_each(const std::vector<Ref>& of) {
  std::vector<Call> calls;
  calls.reserve(of.size());
  for (const Ref& r : of) calls.push_back(Call{&r, kAccessible, "GetChildren", nullptr, "(a(so))"});
  return lists_of(calls);
}

std::vector<std::optional<std::vector<Ref>>> Bus::matches_of_each(const std::vector<Search>& searches) {
  std::vector<Call> calls;
  calls.reserve(searches.size());
  for (const Search& s : searches) {
    calls.push_back(Call{&s.root, "org.a11y.atspi.Collection", "GetMatches", match_params(s.roles), "(a(so))"});
  }
  return lists_of(calls);
}

namespace {

// The name of a Properties.Get reply, (v) holding s; takes the reply.
std::optional<std::string> name_of(GVariant* reply) {
  if (reply == nullptr) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<std::string> out;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) out = std::string(g_variant_get_string(value, nullptr));
  g_variant_unref(value);
  g_variant_unref(reply);
  return out;
}

}  // namespace

Bus::Values Bus::values(const std::vector<Ref>& names_and_states_of, const std::vector<Ref>& texts_of,
                        const std::vector<Ref>& names_of) {
  std::vector<Call> calls;
  calls.reserve(names_and_states_of.size() * 2 + texts_of.size() + names_of.size());
  for (const Ref& r : names_and_states_of) {
    calls.push_back(Call{&r, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kAccessible, "Name"), "(v)"});
    calls.push_back(Call{&r, kAccessible, "GetState", nullptr, "(au)"});
  }
  for (const Ref& r : texts_of) {
    calls.push_back(Call{&r, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1 /* to the end */), "(s)"});
  }
  for (const Ref& r : names_of) {
    calls.push_back(Call{&r, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kAccessible, "Name"), "(v)"});
  }
  const auto replies = call_all(calls);
  Values out;
  out.names_and_states.resize(names_and_states_of.size());
  out.texts.resize(texts_of.size());
  out.names.resize(names_of.size());
  for (std::size_t i = 0; i < names_and_states_of.size(); ++i) {
    auto name = name_of(replies[2 * i]);
    GVariant* states = replies[2 * i + 1];
    if (name && states != nullptr) out.names_and_states[i] = NameAndStates{std::move(*name), states_of(states)};
    if (states != nullptr) g_variant_unref(states);
  }
  for (std::size_t i = 0; i < texts_of.size(); ++i) {
    GVariant* reply = replies[2 * names_and_states_of.size() + i];
    if (reply == nullptr) continue;
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    out.texts[i] = std::string(text);
    g_variant_unref(reply);
  }
  const std::size_t first_name = 2 * names_and_states_of.size() + texts_of.size();
  for (std::size_t i = 0; i < names_of.size(); ++i) out.names[i] = name_of(replies[first_name + i]);
  return out;
}

std::vector<std::optional<Bus::NameAndStates>> Bus::names_and_states(const std::vector<Ref>& of) {
  return values(of, {}).names_and_states;
}

Result<std::vector<Ref>> Bus::matches(const Ref& root, const std::vector<std::uint32_t>& roles) {
  auto reply = call(root.bus.c_str(), root.path.c_str(), "org.a11y.atspi.Collection", "GetMatches", match_params(roles),
                    "(a(so))");
  if (!reply) return fail(reply.error());
  return refs_of(*reply);
}

Result<Extents> Bus::screen_extents(const Ref& of) {
  auto reply = call(of.bus.c_str(), of.path.c_str(), "org.a11y.atspi.Component", "GetExtents",
                    g_variant_new("(u)", 0u /* screen coordinates */), "((iiii))");
  if (!reply) return fail(reply.error());
  Extents e;
  g_variant_get(*reply, "((iiii))", &e.x, &e.y, &e.width, &e.height);
  g_variant_unref(*reply);
  return e;
}

Status Bus::grab_focus(const Ref& of) {
  auto reply = call(of.bus.c_str(), of.path.c_str(), "org.a11y.atspi.Component", "GrabFocus", nullptr, "(b)", false);
  if (!reply) return fail(reply.error());
  gboolean done = FALSE;
  g_variant_get(*reply, "(b)", &done);
  g_variant_unref(*reply);
  if (!done) return fail("GrabFocus: refused");
  return {};
}

Status Bus::do_action(const Ref& of, std::int32_t index) {
  auto reply = call(of.bus.c_str(), of.path.c_str(), "org.a11y.atspi.Action", "DoAction", g_variant_new("(i)", index),
                    "(b)", false);
  if (!reply) return fail(reply.error());
  gboolean done = FALSE;
  g_variant_get(*reply, "(b)", &done);
  g_variant_unref(*reply);
  if (!done) return fail("DoAction: refused");
  return {};
}

Result<std::string> Bus::text(const Ref& of) {
  auto reply = call(of.bus.c_str(), of.path.c_str(), "org.a11y.atspi.Text", "GetText",
                    g_variant_new("(ii)", 0, -1 /* to the end */), "(s)");
  if (!reply) return fail(reply.error());
  const gchar* text = nullptr;
  g_variant_get(*reply, "(&s)", &text);
  std::string out = text;
  g_variant_unref(*reply);
  return out;
}

Result<std::uint32_t> Bus::process_id(const std::string& bus_name) {
  auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetConnectionUnixProcessID", g_variant_new("(s)", bus_name.c_str()), "(u)");
  if (!reply) return fail(reply.error());
  guint32 pid = 0;
  g_variant_get(*reply, "(u)", &pid);
  g_variant_unref(*reply);
  return static_cast<std::uint32_t>(pid);
}

}  // namespace wimbler::linux_platform::atspi
