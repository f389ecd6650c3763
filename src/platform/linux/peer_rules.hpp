#pragma once
// The rules of the direct (peer-to-peer) connections to accessibility applications, apart from the
// connections themselves: which addresses are taken, whose sockets, when a connection is let go for
// its late answers, and when an application is asked again after a failure. Time is given by the
// caller; nothing here speaks to a bus.
//
// - An address is taken only when it is one unix socket (peer_address.hpp); any other address is
//   refused for as long as the application lasts, with one notice.
// - A socket is spoken to only when a process of our own user serves it; one served by another
//   user is refused for good, with one notice, before any word goes to it, and not connected to
//   again.
// - A handshake given up is tried again after 1 s, then 2, 4 … up to 30 s (a browser that is
//   starting up answers late for a few seconds); any other failure waits 30 s.
// - Late answers: a call the connection leaves unanswered within the time-out counts against it
//   when the bus then answered the same call (so it was the connection, not a busy application);
//   the connection is let go at the second such count in a row. An answer in time in between
//   resets the count. A batch of calls counts as one call: any answer in time there resets, else
//   one late call the bus answered counts once.
// - A connection that closes or breaks, in a batch as well, is let go at once and asked for again
//   30 s later.
// - Each kind of failure (the handshake, a connection once made) is told once per application.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace wimbler::linux_platform::atspi {

// What became of one call on an application's own connection.
enum class PeerCall {
  kAnsweredInTime,      // answered there in time (a reply, or an error of the application's own)
  kLateButBusAnswered,  // no answer there in time, and the bus answered the same call in time
  kLateEverywhere,      // no answer there in time, nor over the bus (or it was not asked there)
  kBroke,               // the connection closed or broke while the call waited
};

// What became of the calls on one application's connection in a call or a batch of calls.
struct PeerCalls {
  bool answered_in_time = false;        // the connection answered one of them in time
  bool late_where_bus_answered = false;  // it left one unanswered in time that the bus then answered
  std::string broke;                     // why the connection broke, when one of them broke it
  // `why`: for kBroke, what broke (the first one is kept).
  void add(PeerCall call, const std::string& why = {}) {
    answered_in_time = answered_in_time || call == PeerCall::kAnsweredInTime;
    late_where_bus_answered = late_where_bus_answered || call == PeerCall::kLateButBusAnswered;
    if (call == PeerCall::kBroke && broke.empty()) broke = why.empty() ? "peer connection failed" : why;
  }
};

class PeerRules {
 public:
  using Time = std::chrono::steady_clock::time_point;
  using Notice = std::function<void(const std::string&)>;

  static constexpr std::size_t kMostPeers = 256;  // the rest stay on the bus
  static constexpr int kLateBeforeDrop = 2;
  static constexpr std::chrono::seconds kRetry{30};
  static constexpr std::chrono::milliseconds kFirstHandshakeRetry{1000};

  // `own_uid`: the user whose sockets are spoken to. Notices go to `notice`, one line each.
  PeerRules(std::uint32_t own_uid, Notice notice) : own_uid_(own_uid), notice_(std::move(notice)) {}

  // Whether a connection to the application is due: never asked, or failed a while ago.
  bool wants(const std::string& app, Time now) const;

  // What to do with the address the application gave, `open` connections being open now: it
  // gave none (it is not asked again), too many are open (asked again at the next chance), the
  // address is refused for good, or a connection is to be made.
  enum class Address { kNoAddress, kTooManyPeers, kRefused, kConnect };
  Address on_address(const std::string& app, std::string_view address, std::size_t open);
  // Whether the socket's server runs as our user (unknown: not); when not, the application is
  // refused for good.
  bool on_server_user(const std::string& app, std::optional<std::uint32_t> uid);

  // The question for the address was not answered: asked again 30 s later, without a notice.
  void asking_failed(const std::string& app, Time now);
  // The connection was not made; `why`, when not empty, goes to the notices (the first time).
  void handshake_failed(const std::string& app, const std::string& why, Time now);
  // A connection, once made, failed or closed; it is let go.
  void failed(const std::string& app, const std::string& why, Time now);

  // Whether a connection is kept after these calls on it: let go when one of them broke it, or by
  // the rule of late answers (failed() is then done already).
  enum class Verdict { kKeep, kLetGo };
  Verdict judge(const std::string& app, const PeerCalls& calls, Time now);

  // Forgets every application but these.
  void keep_only(const std::set<std::string>& apps);
  void clear() { records_.clear(); }

 private:
  // The kinds of failure, each told once per application: the question for the address (never
  // told), the handshake, a connection once made.
  enum Kind : unsigned { kAsking = 1u, kHandshake = 2u, kConnection = 4u };
  struct Record {
    bool settled = false;  // refused for good, or no address
    int failures = 0;
    int late_in_a_row = 0;
    unsigned told = 0;  // the kinds of failure told already
    Time retry_at{};
  };
  void note(const std::string& line) const {
    if (notice_) notice_(line);
  }
  void retry_later(const std::string& app, Kind kind, const std::string& why, std::chrono::milliseconds wait,
                   Time now);

  std::uint32_t own_uid_;
  Notice notice_;
  std::unordered_map<std::string, Record> records_;
};

}  // namespace wimbler::linux_platform::atspi
