#pragma once
// A private connection to the accessibility bus and the AT-SPI 2 calls the browser inspection
// makes over it, each one synchronous and bounded by a time-out. The connection shares nothing with
// GTK's own accessibility bridge in this process (that one keeps its own connection and main
// loop), so it may be used from any one thread; it is not safe to use from several at once.
//
// Objects on the bus are named by their owner's bus name and an object path. A peer that answers
// late costs at most the time-out; a peer that has left the bus, or answers with something other
// than the interface describes, gives an error. Once stopped, nothing goes to the bus any more.
//
// An application may also be reached directly, over a connection to its own socket (open_peer):
// one hop instead of two through the bus daemon. Calls to it then go there, each bounded by the
// same time-out; a call it leaves unanswered is sent again over the bus when the call allows it.
// When that connection breaks, or is late by the rules of peer_rules.hpp, it is dropped and every
// later call goes over the bus, until the application is asked again a while later.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/automation.hpp"
#include "platform/linux/atspi_peers.hpp"

typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GError GError;
typedef struct _GMainContext GMainContext;
typedef struct _GVariant GVariant;

namespace wimbler::linux_platform::atspi {

inline constexpr const char* kRegistry = "org.a11y.atspi.Registry";
inline constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* kNullPath = "/org/a11y/atspi/null";

// Role numbers on the wire.
namespace role {
inline constexpr std::uint32_t kInvalid = 0;
inline constexpr std::uint32_t kCheckBox = 7;
inline constexpr std::uint32_t kComboBox = 11;
inline constexpr std::uint32_t kDialog = 16;
inline constexpr std::uint32_t kFrame = 23;
inline constexpr std::uint32_t kImage = 27;
inline constexpr std::uint32_t kLabel = 29;
inline constexpr std::uint32_t kList = 31;
inline constexpr std::uint32_t kListItem = 32;
inline constexpr std::uint32_t kMenu = 33;
inline constexpr std::uint32_t kMenuBar = 34;
inline constexpr std::uint32_t kMenuItem = 35;
inline constexpr std::uint32_t kPageTab = 37;
inline constexpr std::uint32_t kPageTabList = 38;
inline constexpr std::uint32_t kPasswordText = 40;
inline constexpr std::uint32_t kPushButton = 43;
inline constexpr std::uint32_t kRadioButton = 44;
inline constexpr std::uint32_t kScrollBar = 48;
inline constexpr std::uint32_t kSeparator = 50;
inline constexpr std::uint32_t kSlider = 51;
inline constexpr std::uint32_t kStatusBar = 54;
inline constexpr std::uint32_t kTable = 55;
inline constexpr std::uint32_t kText = 61;
inline constexpr std::uint32_t kToolBar = 63;
inline constexpr std::uint32_t kTree = 65;
inline constexpr std::uint32_t kWindow = 69;
inline constexpr std::uint32_t kParagraph = 73;
inline constexpr std::uint32_t kEntry = 79;
inline constexpr std::uint32_t kDocumentFrame = 82;
inline constexpr std::uint32_t kRedundantObject = 86;
inline constexpr std::uint32_t kLink = 88;
inline constexpr std::uint32_t kTreeItem = 91;
inline constexpr std::uint32_t kDocumentWeb = 95;
inline constexpr std::uint32_t kStatic = 116;
}  // namespace role

// State numbers on the wire (bit positions in the two words of GetState).
namespace state {
inline constexpr unsigned kActive = 1;
inline constexpr unsigned kDefunct = 6;
inline constexpr unsigned kIconified = 15;
inline constexpr unsigned kSelected = 23;
inline constexpr unsigned kShowing = 25;
}  // namespace state

struct Ref {
  std::string bus;
  std::string path;
  bool is_null() const { return bus.empty() || path.empty() || path == kNullPath; }
  bool operator==(const Ref&) const = default;
};

struct States {
  std::array<std::uint32_t, 2> words{};
  bool has(unsigned s) const { return s < 64 && (words[s / 32] >> (s % 32) & 1u) != 0; }
};

// Whether a call may be sent again over the bus when the application's own connection left it
// unanswered: one that changes something in the application may have been carried out already.
enum class Resend { kAllowed, kNever };

struct Extents {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

class Bus {
 public:
  // Notices (a peer address refused, a peer connection given up) go to `notice`, one line each.
  using Notice = std::function<void(const std::string&)>;
  explicit Bus(std::chrono::milliseconds timeout, Notice notice = {});
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Connects, unless connected already; a connection the bus has closed is replaced (and every
  // peer connection with it). The address is AT_SPI_BUS_ADDRESS when set, else the one the
  // session's accessibility bus service gives.
  Status connect();
  // From any thread, for good: every later call and connect fails at once, and a connect waiting
  // for the bus (whose handshake has no time-out of its own) is cancelled.
  void stop();
  bool stopped() const { return stopped_.load(); }
  // Counts the connections made: bus names from an earlier one may denote other peers now.
  std::uint64_t generation() const { return generation_; }

  // org.a11y.atspi.Accessible
  // All children, in one call where the object offers it.
  Result<std::vector<Ref>> children(const Ref& of);
  Result<std::int32_t> child_count(const Ref& of);
  Result<Ref> child_at(const Ref& of, std::int32_t index);
  Result<std::string> name(const Ref& of);
  Result<Ref> parent(const Ref& of);
  Result<std::uint32_t> role(const Ref& of);
  Result<States> states(const Ref& of);
  // Reads the attributes and drops them (some browsers build their tree for a client only then).
  Status read_attributes(const Ref& of);
  // org.a11y.atspi.Application on the application's root object.
  Result<std::string> toolkit_name(const std::string& bus_name);
  // Asks the application for its own (peer-to-peer) address, over the bus: a client that does so
  // is the sign for some toolkits (Chromium) to keep every state current, e.g. ACTIVE on windows.
  // When the address is a unix socket (see peer_address.hpp) that a process of our own user
  // serves, the application is spoken to there from now on; the handshake is bounded by the
  // time-out. Any other address, and a socket another user serves, is refused with a notice, for
  // as long as the application lasts. Fails only when the question itself fails; without a peer
  // connection the application stays on the bus.
  Status open_peer(const std::string& bus_name);
  bool has_peer(const std::string& bus_name) const { return peers_.has(bus_name); }
  // Whether open_peer() is due: never asked, or a connection failed a while ago.
  bool wants_peer(const std::string& bus_name) const;
  // Forgets every application but these (the ones on the bus now).
  void keep_peers_of(const std::vector<std::string>& bus_names);
  // The names and states of several objects, asked all at once (each over its application's own
  // connection where there is one): one round trip instead of two per object. An object whose
  // answers did not both come in time has none here; it is read on its own later, with every
  // fallback of a single call.
  struct NameAndStates {
    std::string name;
    States states;
  };
  std::vector<std::optional<NameAndStates>> names_and_states(const std::vector<Ref>& of);
  // The names and states of some objects, the whole texts of others and the names of more, all
  // asked at once, as names_and_states() asks.
  struct Values {
    std::vector<std::optional<NameAndStates>> names_and_states;
    std::vector<std::optional<std::string>> texts;
    std::vector<std::optional<std::string>> names;
  };
  Values values(const std::vector<Ref>& names_and_states_of, const std::vector<Ref>& texts_of,
                const std::vector<Ref>& names_of = {});
  // org.a11y.atspi.Collection: descendants with one of the roles, in document order. An object
  // whose application has left the bus has none (a browser ends as its last window closes).
  Result<std::vector<Ref>> matches(const Ref& root, const std::vector<std::uint32_t>& roles);
  // Several searches, or the children of several objects, asked all at once: one round trip
  // however many applications they go to. A search without an answer in time has none here (it is
  // made again on its own, with every fallback of a single call).
  struct Search {
    Ref root;
    std::vector<std::uint32_t> roles;
  };
  std::vector<std::optional<std::vector<Ref>>> matches_of_each(const std::vector<Search>& searches);
  std::vector<std::optional<std::vector<Ref>>> children_of_each(const std::vector<Ref>& of);
  // org.a11y.atspi.Component
  Result<Extents> screen_extents(const Ref& of);
  Status grab_focus(const Ref& of);
  // org.a11y.atspi.Action. Done when the application answers TRUE; refused when it answers FALSE
  // or with an error; unanswered when no answer came in time or the connection broke while it
  // waited (the action may still be carried out); not sent without a connection, or to an
  // application that is not on the bus.
  platform::InvokeResult do_action(const Ref& of, std::int32_t index);
  // org.a11y.atspi.Text: the whole text.
  Result<std::string> text(const Ref& of);
  // The bus daemon: the process behind a connection.
  Result<std::uint32_t> process_id(const std::string& bus_name);

 private:
  void disconnect();
  // The cancellable of a handshake that stop() gives up; none once stopped.
  GCancellable* begin_handshake();
  void end_handshake(GCancellable* cancellable);
  // One call; the reply is checked against reply_type. The caller owns the reply.
  Result<GVariant*> call(const char* bus_name, const char* path, const char* iface, const char* method,
                         GVariant* params, const char* reply_type, Resend resend);
  GVariant* call_on(GDBusConnection* connection, const char* bus_name, const char* path, const char* iface,
                    const char* method, GVariant* params, const char* reply_type, GError** error);
  // Calls made all at once, each over its application's own connection where there is one (and
  // again over the bus when it was left unanswered there, as its `resend` allows), each bounded by
  // the time-out; the replies (owned by the caller) in the same order, null for a call that failed
  // or was late. Takes the parameters.
  struct Call {
    Call(const Ref& of_, const char* iface_, const char* method_, GVariant* params_, const char* reply_type_,
         Resend resend_)
        : of(&of_), iface(iface_), method(method_), params(params_), reply_type(reply_type_), resend(resend_) {}
    const Ref* of;
    const char* iface;
    const char* method;
    GVariant* params;
    const char* reply_type;
    Resend resend;
  };
  std::vector<GVariant*> call_all(const std::vector<Call>& calls);
  // The call for an object's name (Properties.Get), as values() makes it.
  static Call name_call(const Ref& of);
  // call_all() of calls whose replies are lists of objects, a(so).
  std::vector<std::optional<std::vector<Ref>>> lists_of(const std::vector<Call>& calls);
  // A property's value, checked against value_type. The caller owns the value.
  Result<GVariant*> property(const Ref& of, const char* iface, const char* name, const char* value_type);

  std::chrono::milliseconds timeout_;
  std::atomic<bool> stopped_{false};
  // Applications' own connections, by their bus name.
  PeerConnections peers_;
  GDBusConnection* connection_ = nullptr;
  // The context the connection reports its closing to; never GTK's.
  GMainContext* context_ = nullptr;
  std::uint64_t generation_ = 0;
  bool unknown_method_ = false;  // the last call failed as the object does not offer the method
  // How the last call that failed ended: answered with an error, answered by the bus that its
  // application is not there (any more), left unanswered (no answer in time, a connection that
  // broke), or never sent.
  enum class Ending { kAnswered, kNoApplication, kUnanswered, kNotSent };
  Ending last_ending_ = Ending::kAnswered;
  std::mutex connecting_mutex_;
  GCancellable* connecting_ = nullptr;  // while connect() or open_peer() waits for a handshake
};

}  // namespace wimbler::linux_platform::atspi
