#pragma once
// The direct connections to accessibility applications (each to the application's own socket, one
// hop instead of two through the bus daemon), by the application's bus name, under the rules of
// peer_rules.hpp. Used from one thread at a time, as the bus is.
//
// A connection is made in two steps: first the socket alone, whose server's user is checked; only
// a socket that our own user serves then hears the D-Bus handshake, bounded by the time-out.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/peer_rules.hpp"

typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;

namespace wimbler::linux_platform::atspi {

class PeerConnections {
 public:
  using Time = PeerRules::Time;
  // `stopped`: once true, a handshake that ends is given up without a notice.
  PeerConnections(std::chrono::milliseconds timeout, std::uint32_t own_uid, PeerRules::Notice notice,
                  const std::atomic<bool>& stopped)
      : timeout_(timeout), rules_(own_uid, std::move(notice)), stopped_(stopped) {}
  ~PeerConnections() { close_all(); }
  PeerConnections(const PeerConnections&) = delete;
  PeerConnections& operator=(const PeerConnections&) = delete;

  bool has(const std::string& app) const { return open_.count(app) != 0; }
  // Whether a connection is due: none now, and never asked or failed a while ago.
  bool wants(const std::string& app, Time now) const { return !has(app) && rules_.wants(app, now); }

  // The application's address, as it gave it: connects when a connection is due (none open, the
  // application neither refused nor waiting for its next try) and the rules take the address. The
  // handshake reports to `context`; `cancellable` gives it up (the caller's stop).
  void open(const std::string& app, const std::string& address, GMainContext* context, GCancellable* cancellable,
            Time now);
  // Asking the application for its address failed.
  void asking_failed(const std::string& app, Time now) { rules_.asking_failed(app, now); }

  // The open connection to the application, if any; one that has closed is let go here.
  GDBusConnection* route(const std::string& app, Time now);
  // How the connection's last calls went: it is let go when one broke it, or by the rule of late
  // answers.
  void judge(const std::string& app, const PeerCalls& calls, Time now);
  // The connection failed (it closed, or broke): it is let go, and asked for again later.
  void failed(const std::string& app, const std::string& why, Time now);

  // Forgets every application but these (the ones on the bus now).
  void keep_of(const std::vector<std::string>& apps);
  // Closes every connection and forgets every application.
  void close_all();

 private:
  void let_go(const std::string& app);

  std::chrono::milliseconds timeout_;
  PeerRules rules_;
  const std::atomic<bool>& stopped_;
  std::unordered_map<std::string, GDBusConnection*> open_;
};

}  // namespace wimbler::linux_platform::atspi
