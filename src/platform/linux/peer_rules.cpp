/*
 * Keeps a Record for each application name: whether its direct connection is settled for good, how
 * often it failed, its run of late answers, which failures were told and when to ask again. The
 * caller asks wants() before asking for an address, then passes the answer to on_address() and the
 * socket's owner to on_server_user(). Failures are reported through asking_failed(),
 * handshake_failed() or failed(). After calls on a live connection, judge() says whether to keep
 * it. Every failure goes through retry_later(), which sets the next time and prints each kind of
 * notice at most once.
 */
#include "platform/linux/peer_rules.hpp"

#include <algorithm>

#include "platform/linux/peer_address.hpp"

namespace wimbler::linux_platform::atspi {

bool PeerRules::wants(const std::string& app, Time now) const {
  auto it = records_.find(app);
  // An application never seen has no record and is due at once.
  if (it == records_.end()) return true;
  return !it->second.settled && now >= it->second.retry_at;
}

PeerRules::Address PeerRules::on_address(const std::string& app, std::string_view address, std::size_t open) {
  if (address.empty()) {
    // An application with no address is settled and never asked again; this check comes before the
    // peer count, so it holds even when the limit is reached.
    records_[app].settled = true;
    return Address::kNoAddress;
  }
  // At the limit nothing is recorded, so wants() stays true and the application is asked again at
  // the next chance.
  if (open >= kMostPeers) return Address::kTooManyPeers;
  if (!is_unix_socket_address(address)) {
    records_[app].settled = true;
    note("atspi: " + app + ": peer address refused (not a unix socket): \"" + printable_address(address) +
         "\"; its calls go over the bus");
    return Address::kRefused;
  }
  return Address::kConnect;
}

bool PeerRules::on_server_user(const std::string& app, std::optional<std::uint32_t> uid) {
  // An unknown uid counts as another user.
  if (uid && *uid == own_uid_) return true;
  Record& r = records_[app];
  // The notice goes out only on the first refusal.
  if (!r.settled) {
    r.settled = true;
    note("atspi: " + app + ": peer socket refused: served by " +
         (uid ? "user " + std::to_string(*uid) : std::string("an unknown user")) +
         ", not by this one; its calls go over the bus");
  }
  return false;
}

void PeerRules::retry_later(const std::string& app, Kind kind, const std::string& why, std::chrono::milliseconds wait,
                            Time now) {
  Record& r = records_[app];
  // A failure ends any run of late answers, so a fresh connection starts its count at zero.
  r.late_in_a_row = 0;
  r.retry_at = now + wait;
  // One line per kind and application, however often it fails.
  if (why.empty() || (r.told & kind) != 0) return;
  r.told |= kind;
  note("atspi: " + app + ": " + why + "; its calls go over the bus");
}

void PeerRules::asking_failed(const std::string& app, Time now) {
  ++records_[app].failures;
  retry_later(app, kAsking, "", kRetry, now);
}

void PeerRules::handshake_failed(const std::string& app, const std::string& why, Time now) {
  const int failures = ++records_[app].failures;
  // The failure count is shared with the other kinds of failure. The shift stops at 5, so the wait
  // goes 1, 2, 4, 8, 16, then 32 s, which the 30 s cap cuts down.
  const auto backed_off = kFirstHandshakeRetry * (1 << std::min(failures - 1, 5));
  retry_later(app, kHandshake, why, std::min<std::chrono::milliseconds>(kRetry, backed_off), now);
}

void PeerRules::failed(const std::string& app, const std::string& why, Time now) {
  ++records_[app].failures;
  retry_later(app, kConnection, why, kRetry, now);
}

PeerRules::Verdict PeerRules::judge(const std::string& app, const PeerCalls& calls, Time now) {
  if (!calls.broke.empty()) {
    failed(app, calls.broke, now);
    return Verdict::kLetGo;
  }
  Record& r = records_[app];
  // An answer in time anywhere in the batch ends the run, even beside a late call.
  if (calls.answered_in_time) {
    r.late_in_a_row = 0;
  } else if (calls.late_where_bus_answered && ++r.late_in_a_row >= kLateBeforeDrop) {
    failed(app, "peer connection failed: " + std::to_string(kLateBeforeDrop) + " calls in a row late", now);
    return Verdict::kLetGo;
  }
  return Verdict::kKeep;
}

void PeerRules::keep_only(const std::set<std::string>& apps) {
  // Records of applications no longer named are dropped, so one that comes back starts fresh.
  std::erase_if(records_, [&](const auto& entry) { return apps.count(entry.first) == 0; });
}

}  // namespace wimbler::linux_platform::atspi
