// The rules of the direct connections to accessibility applications, on virtual time: which
// addresses and sockets are taken, when a connection is let go for late answers or as it breaks,
// when an application is asked again, and which failures are told.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/peer_rules.hpp"

namespace wimbler::linux_platform::atspi {
namespace {

using namespace std::chrono_literals;
using Time = PeerRules::Time;

constexpr std::uint32_t kOwnUid = 1000;
const std::string kApp = ":1.42";

struct Rules {
  std::vector<std::string> notes;
  PeerRules rules{kOwnUid, [this](const std::string& line) { notes.push_back(line); }};
};

// What happens to an application's connection, one step a second.
enum class Step {
  kInTime,           // a call answered on it in time
  kLateBusAnswered,  // a call left late there and answered over the bus
  kLateBoth,         // a call late there and over the bus as well (the application is busy)
  kBatchInPart,      // a batch: one call late there (the bus answered it), another answered in time
  kClosedInBatch,    // a batch: one call answered in time, then the connection closed under another
  kForeign,          // (at connecting) the socket is served by another user
  kUnknownUser,      // (at connecting) whose user is not known
  kAskingFailed,     // the question for the address went unanswered
  kHandshakeFailed,  // a connection could not be made
};

TEST(PeerRules, LateAnswersClosingForeignSocketsAndNotices) {
  constexpr auto kNever = std::chrono::milliseconds::max();
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool let_go;
    // From the last step until the application is asked again (none: it was never given up).
    std::optional<std::chrono::milliseconds> asked_again_after;
    std::size_t notes;
  };
  const Case cases[] = {
      {"late once", {Step::kLateBusAnswered}, false, std::nullopt, 0},
      {"late twice", {Step::kLateBusAnswered, Step::kLateBusAnswered}, true, 30s, 1},
      {"an answer between", {Step::kLateBusAnswered, Step::kInTime, Step::kLateBusAnswered}, false, std::nullopt, 0},
      {"late on the bus too", {Step::kLateBoth, Step::kLateBoth, Step::kLateBoth}, false, std::nullopt, 0},
      {"late, busy, late", {Step::kLateBusAnswered, Step::kLateBoth, Step::kLateBusAnswered}, true, 30s, 1},
      {"a batch answered in part", {Step::kLateBusAnswered, Step::kBatchInPart, Step::kLateBusAnswered}, false,
       std::nullopt, 0},
      {"closed mid-batch", {Step::kClosedInBatch}, true, 30s, 1},
      {"late, then closed", {Step::kLateBusAnswered, Step::kClosedInBatch}, true, 30s, 1},
      {"closed, asked again, late twice", {Step::kClosedInBatch, Step::kLateBusAnswered, Step::kLateBusAnswered}, true,
       30s, 1},
      {"a foreign user", {Step::kForeign}, true, kNever, 1},
      {"a foreign user, asked twice", {Step::kForeign, Step::kForeign}, true, kNever, 1},
      {"an unknown user", {Step::kUnknownUser}, true, kNever, 1},
      // Each kind of failure is told once, also after a first failure that tells nothing.
      {"unasked, then no handshake", {Step::kAskingFailed, Step::kHandshakeFailed}, false, 2s, 1},
      {"no handshake, then closed", {Step::kHandshakeFailed, Step::kClosedInBatch}, true, 30s, 2},
      {"no handshake twice, closed twice",
       {Step::kHandshakeFailed, Step::kHandshakeFailed, Step::kClosedInBatch, Step::kClosedInBatch}, true, 30s, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rules r;
    Time now{};
    bool let_go = false;
    for (Step step : c.steps) {
      now += 1s;
      PeerCalls calls;
      switch (step) {
        case Step::kInTime: calls.add(PeerCall::kAnsweredInTime); break;
        case Step::kLateBusAnswered: calls.add(PeerCall::kLateButBusAnswered); break;
        case Step::kLateBoth: calls.add(PeerCall::kLateEverywhere); break;
        case Step::kBatchInPart:
          calls.add(PeerCall::kLateButBusAnswered);
          calls.add(PeerCall::kAnsweredInTime);
          break;
        case Step::kClosedInBatch:
          calls.add(PeerCall::kAnsweredInTime);
          calls.add(PeerCall::kBroke, "peer connection failed in GetMatches: closed");
          break;
        case Step::kForeign:
          let_go = let_go || !r.rules.on_server_user(kApp, 65534u);
          continue;
        case Step::kUnknownUser:
          let_go = let_go || !r.rules.on_server_user(kApp, std::nullopt);
          continue;
        case Step::kAskingFailed:
          r.rules.asking_failed(kApp, now);
          continue;
        case Step::kHandshakeFailed:
          r.rules.handshake_failed(kApp, "no peer connection: no answer within 200 ms", now);
          continue;
      }
      let_go = r.rules.judge(kApp, calls, now) == PeerRules::Verdict::kLetGo || let_go;
    }
    EXPECT_EQ(let_go, c.let_go);
    EXPECT_EQ(r.notes.size(), c.notes);
    if (!c.asked_again_after) {
      EXPECT_TRUE(r.rules.wants(kApp, now));
    } else if (*c.asked_again_after == kNever) {
      EXPECT_FALSE(r.rules.wants(kApp, now + 24h));
    } else {
      EXPECT_FALSE(r.rules.wants(kApp, now + *c.asked_again_after - 1ms));
      EXPECT_TRUE(r.rules.wants(kApp, now + *c.asked_again_after));
    }
  }
}

TEST(PeerRules, OurOwnUsersSocketIsTaken) {
  Rules r;
  EXPECT_TRUE(r.rules.on_server_user(kApp, kOwnUid));
  EXPECT_TRUE(r.rules.wants(kApp, Time{}));
  EXPECT_TRUE(r.notes.empty());
}

TEST(PeerRules, AHandshakeGivenUpIsTriedAgainAfter1_2_4Upto30Seconds) {
  Rules r;
  Time now{};
  const std::chrono::seconds steps[] = {1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s};
  for (auto wait : steps) {
    r.rules.handshake_failed(kApp, "no peer connection: no answer within 200 ms", now);
    EXPECT_FALSE(r.rules.wants(kApp, now + wait - 1ms)) << wait.count();
    EXPECT_TRUE(r.rules.wants(kApp, now + wait)) << wait.count();
    now += wait;
  }
  ASSERT_EQ(r.notes.size(), 1u);  // one line, however often
  EXPECT_EQ(r.notes[0], "atspi: :1.42: no peer connection: no answer within 200 ms; its calls go over the bus");
  // A connection made and lost later waits the half minute of any other failure.
  Rules fresh;
  fresh.rules.failed(kApp, "peer connection failed: closed", now);
  EXPECT_FALSE(fresh.rules.wants(kApp, now + 29s));
  EXPECT_TRUE(fresh.rules.wants(kApp, now + 30s));
}

TEST(PeerRules, OnlyOneUnixSocketAddressIsConnectedTo) {
  Rules r;
  using A = PeerRules::Address;
  EXPECT_EQ(r.rules.on_address("a", "unix:abstract=/tmp/dbus-1", 0), A::kConnect);
  EXPECT_EQ(r.rules.on_address("b", "", 0), A::kNoAddress);
  EXPECT_FALSE(r.rules.wants("b", Time{} + 24h));  // it serves none: not asked again
  EXPECT_EQ(r.rules.on_address("c", "tcp:host=127.0.0.1,port=1", 0), A::kRefused);
  EXPECT_FALSE(r.rules.wants("c", Time{} + 24h));
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NE(r.notes[0].find("peer address refused (not a unix socket): \"tcp:host=127.0.0.1,port=1\""),
            std::string::npos);
  // Beyond the most connections at once, an application stays on the bus and is asked again later.
  EXPECT_EQ(r.rules.on_address("d", "unix:path=/tmp/s", PeerRules::kMostPeers), A::kTooManyPeers);
  EXPECT_TRUE(r.rules.wants("d", Time{}));
  r.rules.keep_only({"a"});
  EXPECT_TRUE(r.rules.wants("c", Time{}));  // gone from the bus: its name may come back as another
}

}  // namespace
}  // namespace wimbler::linux_platform::atspi
