#include "platform/linux/atspi_bus.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <memory>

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

}  // namespace

Bus::~Bus() {
  disconnect();
  if (context_ != nullptr) g_main_context_unref(context_);
}

void Bus::disconnect() {
  if (connection_ == nullptr) return;
  if (!g_dbus_connection_is_closed(connection_)) g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  connection_ = nullptr;
  // Let the connection's last notices (its closing) run and let go of it.
  while (g_main_context_iteration(context_, FALSE)) {
  }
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
  GCancellable* cancellable = g_cancellable_new();
  {
    std::lock_guard lock(connecting_mutex_);
    if (stopped()) {
      g_object_unref(cancellable);
      return fail(kStopped);
    }
    connecting_ = cancellable;
  }
  GError* err = nullptr;
  // The connection reports to the context that is the thread's own while it is made.
  g_main_context_push_thread_default(context_);
  connection_ = g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable, &err);
  g_main_context_pop_thread_default(context_);
  {
    std::lock_guard lock(connecting_mutex_);
    connecting_ = nullptr;
  }
  g_object_unref(cancellable);
  if (connection_ == nullptr) return take_error(err, stopped() ? kStopped : "accessibility bus");
  g_dbus_connection_set_exit_on_close(connection_, FALSE);
  ++generation_;
  return {};
}

Result<GVariant*> Bus::call(const char* bus_name, const char* path, const char* iface, const char* method,
                            GVariant* params, const char* reply_type) {
  if (connection_ == nullptr || stopped()) {
    if (params != nullptr) g_variant_unref(g_variant_ref_sink(params));
    return fail(stopped() ? kStopped : "not connected to the accessibility bus");
  }
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection_, bus_name, path, iface, method, params,
                                                G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                static_cast<int>(timeout_.count()), nullptr, &err);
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
  GVariant* words = g_variant_get_child_value(owned.get(), 0);
  gsize n = 0;
  const auto* data = static_cast<const guint32*>(g_variant_get_fixed_array(words, &n, sizeof(guint32)));
  States out;
  for (gsize i = 0; i < n && i < out.words.size(); ++i) out.words[i] = data[i];
  g_variant_unref(words);
  return out;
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

Status Bus::ask_application_address(const std::string& bus_name) {
  auto reply = call(bus_name.c_str(), kRootPath, "org.a11y.atspi.Application", "GetApplicationBusAddress", nullptr, "(s)");
  if (!reply) return fail(reply.error());
  g_variant_unref(*reply);
  return {};
}

Result<std::vector<Ref>> Bus::matches(const Ref& root, const std::vector<std::uint32_t>& roles) {
  // The rule: any state, any attributes, one of the roles (a bit set of four words), any
  // interfaces, not inverted.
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
  GVariant* params = g_variant_new("((aiia{ss}iaiiasib)uib)", &states, kMatchAll, &attributes, kMatchAll, &role_words,
                                   kMatchAny, &interfaces, kMatchAll, FALSE, kSortCanonical, 0, TRUE);
  auto reply = call(root.bus.c_str(), root.path.c_str(), "org.a11y.atspi.Collection", "GetMatches", params, "(a(so))");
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
  auto reply = call(of.bus.c_str(), of.path.c_str(), "org.a11y.atspi.Component", "GrabFocus", nullptr, "(b)");
  if (!reply) return fail(reply.error());
  gboolean done = FALSE;
  g_variant_get(*reply, "(b)", &done);
  g_variant_unref(*reply);
  if (!done) return fail("GrabFocus: refused");
  return {};
}

Status Bus::do_action(const Ref& of, std::int32_t index) {
  auto reply = call(of.bus.c_str(), of.path.c_str(), "org.a11y.atspi.Action", "DoAction", g_variant_new("(i)", index),
                    "(b)");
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
