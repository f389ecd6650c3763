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

// Whether the bus answered a call in place of its application, which is not on the bus: unique
// bus names are never given again, so the application has gone for good.
bool no_application(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

}  // namespace

Bus::Bus(std::chrono::milliseconds timeout, Notice notice)
    : timeout_(timeout), peers_(timeout, static_cast<std::uint32_t>(getuid()), std::move(notice), stopped_) {}

Bus::~Bus() {
  disconnect();
  if (context_ != nullptr) g_main_context_unref(context_);
}

bool Bus::wants_peer(const std::string& bus_name) const { return peers_.wants(bus_name, now()); }

void Bus::keep_peers_of(const std::vector<std::string>& bus_names) { peers_.keep_of(bus_names); }

void Bus::disconnect() {
  peers_.close_all();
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
                            GVariant* params, const char* reply_type, Resend resend) {
  // Ours until the end, as it may be sent twice.
  Owned owned_params(params != nullptr ? g_variant_ref_sink(params) : nullptr);
  if (connection_ == nullptr || stopped()) {
    last_ending_ = Ending::kNotSent;
    return fail(stopped() ? kStopped : "not connected to the accessibility bus");
  }
  GError* err = nullptr;
  GVariant* reply = nullptr;
  if (GDBusConnection* peer = peers_.route(bus_name, now()); peer != nullptr) {
    // A peer connection has no bus names: the application is the other end.
    reply = call_on(peer, nullptr, path, iface, method, params, reply_type, &err);
    PeerCalls calls;
    if (reply != nullptr || answered(err)) {
      calls.add(PeerCall::kAnsweredInTime);
    } else {
      const bool late = g_error_matches(err, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
      const std::string broke = late ? "" : std::string("peer connection failed in ") + method + ": " + err->message;
      g_clear_error(&err);
      // A change that may have been made already is not made twice. Anything else is asked again
      // over the bus: an application that answers there in time was either busy for a moment
      // (browsers are, now and then, for a few hundred milliseconds) or has given up its own
      // connection; the rules of late answers tell which.
      const bool again = resend == Resend::kAllowed && !stopped();
      if (again) reply = call_on(connection_, bus_name, path, iface, method, params, reply_type, &err);
      const bool bus_answered = again && (reply != nullptr || answered(err));
      calls.add(!late ? PeerCall::kBroke : bus_answered ? PeerCall::kLateButBusAnswered : PeerCall::kLateEverywhere,
                broke);
      if (!again) {
        peers_.judge(bus_name, calls, now());
        last_ending_ = Ending::kUnanswered;
        if (stopped()) return fail(kStopped);
        return fail(std::string(method) + (late ? ": the application did not answer in time"
                                                : ": the application did not answer"));
      }
    }
    peers_.judge(bus_name, calls, now());
  } else {
    reply = call_on(connection_, bus_name, path, iface, method, params, reply_type, &err);
  }
  if (stopped()) {
    if (reply != nullptr) g_variant_unref(reply);
    g_clear_error(&err);
    last_ending_ = Ending::kUnanswered;
    return fail(kStopped);
  }
  if (reply == nullptr) {
    unknown_method_ = g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    last_ending_ = no_application(err) ? Ending::kNoApplication
                   : answered(err)     ? Ending::kAnswered
                                       : Ending::kUnanswered;
    return take_error(err, method);
  }
  unknown_method_ = false;
  return reply;
}

Result<GVariant*> Bus::property(const Ref& of, const char* iface, const char* name, const char* value_type) {
  auto reply = call(of.bus.c_str(), of.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", iface, name), "(v)", Resend::kAllowed);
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
  auto reply = call(of.bus.c_str(), of.path.c_str(), kAccessible, "GetChildren", nullptr, "(a(so))", Resend::kAllowed);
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
                    "((so))", Resend::kAllowed);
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
  auto reply = call(of.bus.c_str(), of.path.c_str(), kAccessible, "GetRole", nullptr, "(u)", Resend::kAllowed);
  if (!reply) return fail(reply.error());
  guint32 r = 0;
  g_variant_get(*reply, "(u)", &r);
  g_variant_unref(*reply);
  return static_cast<std::uint32_t>(r);
}

Result<States> Bus::states(const Ref& of) {
  auto reply = call(of.bus.c_str(), of.path.c_str(), kAccessible, "GetState", nullptr, "(au)", Resend::kAllowed);
  if (!reply) return fail(reply.error());
  Owned owned(*reply);
  return states_of(owned.get());
}

Status Bus::read_attributes(const Ref& of) {
  auto reply =
      call(of.bus.c_str(), of.path.c_str(), kAccessible, "GetAttributes", nullptr, "(a{ss})", Resend::kAllowed);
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
  auto reply = call(bus_name.c_str(), kRootPath, "org.a11y.atspi.Application", "GetApplicationBusAddress", nullptr,
                    "(s)", Resend::kAllowed);
  if (!reply) {
    peers_.asking_failed(bus_name, now());
    return fail(reply.error());
  }
  const gchar* given = nullptr;
  g_variant_get(*reply, "(&s)", &given);
  const std::string address = given;
  g_variant_unref(*reply);
  if (has_peer(bus_name)) return {};
  // The handshake has no time-out of its own: stop() cancels it as well.
  GCancellable* cancellable = begin_handshake();
  if (cancellable == nullptr) return {};
  peers_.open(bus_name, address, context_, cancellable, now());
  end_handshake(cancellable);
  return {};
}

namespace {

// The answers of calls in flight together, filled in by their callbacks on the bus's context.
struct Pending {
  // A call, with what it needs to be sent again over the bus (the parameters are held until the
  // end), and what became of it.
  struct Item {
    const char* bus_name;
    const char* path;
    const char* iface;
    const char* method;
    GVariant* params;
    const char* reply_type;
    Resend resend;
    bool direct = false;        // sent over a peer connection first
    bool late = false;          // no answer there within the time-out
    std::string broke{};        // why the peer connection failed while it waited (it closed)
    bool retried = false;       // sent again over the bus
    bool bus_answered = false;  // and answered there
  };
  std::vector<Item> items;
  std::vector<GVariant*> replies;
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
  Pending::Item& a = p.items[i];
  GError* error = nullptr;
  p.replies[i] = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  const bool in_time = p.replies[i] != nullptr || answered(error);
  if (a.retried) {
    a.bus_answered = in_time;
  } else if (a.direct && !in_time) {
    a.late = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    if (!a.late) a.broke = std::string("peer connection failed in ") + a.method + ": " + error->message;
  }
  g_clear_error(&error);
  if (a.direct && !in_time && !a.retried && a.resend == Resend::kAllowed) {
    // Late on the application's own connection, or that connection closed: asked again over the
    // bus at once.
    a.retried = true;
    g_dbus_connection_call(p.bus, a.bus_name, a.path, a.iface, a.method, a.params, G_VARIANT_TYPE(a.reply_type),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, p.ms, nullptr, answered_into, slot);
    return;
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
  for (const Call& c : calls) {
    GVariant* params = c.params != nullptr ? g_variant_ref_sink(c.params) : nullptr;
    pending.items.push_back(
        Pending::Item{c.of->bus.c_str(), c.of->path.c_str(), c.iface, c.method, params, c.reply_type, c.resend});
  }
  if (connection_ != nullptr && !stopped()) {
    pending.bus = connection_;
    pending.ms = static_cast<int>(timeout_.count());
    g_main_context_push_thread_default(context_);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      Pending::Item& a = pending.items[i];
      GDBusConnection* route = connection_;
      const char* destination = a.bus_name;
      if (GDBusConnection* peer = peers_.route(calls[i].of->bus, now()); peer != nullptr) {
        route = peer;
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
  // Each peer connection is judged on all it was asked, as one call: let go when one of them broke
  // it, else by the rules of late answers.
  std::unordered_map<std::string, PeerCalls> judged;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    Pending::Item& a = pending.items[i];
    if (a.params != nullptr) g_variant_unref(a.params);
    if (!a.direct) continue;
    const PeerCall what = !a.broke.empty() ? PeerCall::kBroke
                          : !a.late        ? PeerCall::kAnsweredInTime
                          : a.bus_answered ? PeerCall::kLateButBusAnswered
                                           : PeerCall::kLateEverywhere;
    judged[calls[i].of->bus].add(what, a.broke);
  }
  for (const auto& [bus_name, peer_calls] : judged) peers_.judge(bus_name, peer_calls, now());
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
  for (const Ref& r : of) calls.push_back(Call{r, kAccessible, "GetChildren", nullptr, "(a(so))", Resend::kAllowed});
  return lists_of(calls);
}

std::vector<std::optional<std::vector<Ref>>> Bus::matches_of_each(const std::vector<Search>& searches) {
  std::vector<Call> calls;
  calls.reserve(searches.size());
  for (const Search& s : searches) {
    calls.push_back(
        Call{s.root, "org.a11y.atspi.Collection", "GetMatches", match_params(s.roles), "(a(so))", Resend::kAllowed});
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

Bus::Call Bus::name_call(const Ref& of) {
  return Call{of, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kAccessible, "Name"), "(v)",
              Resend::kAllowed};
}

Bus::Values Bus::values(const std::vector<Ref>& names_and_states_of, const std::vector<Ref>& texts_of,
                        const std::vector<Ref>& names_of) {
  std::vector<Call> calls;
  calls.reserve(names_and_states_of.size() * 2 + texts_of.size() + names_of.size());
  for (const Ref& r : names_and_states_of) {
    calls.push_back(name_call(r));
    calls.push_back(Call{r, kAccessible, "GetState", nullptr, "(au)", Resend::kAllowed});
  }
  for (const Ref& r : texts_of) {
    calls.push_back(Call{r, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1 /* to the end */), "(s)",
                         Resend::kAllowed});
  }
  for (const Ref& r : names_of) {
    calls.push_back(name_call(r));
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
                    "(a(so))", Resend::kAllowed);
  if (!reply && last_ending_ == Ending::kNoApplication) return std::vector<Ref>{};
  if (!reply) return fail(reply.error());
  return refs_of(*reply);
}

Result<Extents> Bus::screen_extents(const Ref& of) {
  auto reply = call(of.bus.c_str(), of.path.c_str(), "org.a11y.atspi.Component", "GetExtents",
                    g_variant_new("(u)", 0u /* screen coordinates */), "((iiii))", Resend::kAllowed);
  if (!reply) return fail(reply.error());
  Extents e;
  g_variant_get(*reply, "((iiii))", &e.x, &e.y, &e.width, &e.height);
  g_variant_unref(*reply);
  return e;
}

Status Bus::grab_focus(const Ref& of) {
  auto reply =
      call(of.bus.c_str(), of.path.c_str(), "org.a11y.atspi.Component", "GrabFocus", nullptr, "(b)", Resend::kNever);
  if (!reply) return fail(reply.error());
  gboolean done = FALSE;
  g_variant_get(*reply, "(b)", &done);
  g_variant_unref(*reply);
  if (!done) return fail("GrabFocus: refused");
  return {};
}

platform::InvokeResult Bus::do_action(const Ref& of, std::int32_t index) {
  using platform::InvokeOutcome;
  auto reply = call(of.bus.c_str(), of.path.c_str(), "org.a11y.atspi.Action", "DoAction", g_variant_new("(i)", index),
                    "(b)", Resend::kNever);
  if (!reply) {
    // An application not on the bus never had the action.
    const InvokeOutcome outcome = last_ending_ == Ending::kAnswered     ? InvokeOutcome::refused
                                  : last_ending_ == Ending::kUnanswered ? InvokeOutcome::unanswered
                                                                        : InvokeOutcome::not_sent;
    return {outcome, reply.error()};
  }
  gboolean done = FALSE;
  g_variant_get(*reply, "(b)", &done);
  g_variant_unref(*reply);
  if (!done) return {InvokeOutcome::refused, "DoAction: refused"};
  return {InvokeOutcome::done, {}};
}

Result<std::string> Bus::text(const Ref& of) {
  auto reply = call(of.bus.c_str(), of.path.c_str(), "org.a11y.atspi.Text", "GetText",
                    g_variant_new("(ii)", 0, -1 /* to the end */), "(s)", Resend::kAllowed);
  if (!reply) return fail(reply.error());
  const gchar* text = nullptr;
  g_variant_get(*reply, "(&s)", &text);
  std::string out = text;
  g_variant_unref(*reply);
  return out;
}

Result<std::uint32_t> Bus::process_id(const std::string& bus_name) {
  auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetConnectionUnixProcessID", g_variant_new("(s)", bus_name.c_str()), "(u)", Resend::kAllowed);
  if (!reply) return fail(reply.error());
  guint32 pid = 0;
  g_variant_get(*reply, "(u)", &pid);
  g_variant_unref(*reply);
  return static_cast<std::uint32_t>(pid);
}

}  // namespace wimbler::linux_platform::atspi
