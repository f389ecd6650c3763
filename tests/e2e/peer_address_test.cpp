// Which addresses an accessibility peer may hand out for a direct connection: one local socket and
// nothing else (a command to run, a network host, a list of places are refused).

#include <gtest/gtest.h>

#include <string>

#include "platform/linux/peer_address.hpp"

namespace wimbler::linux_platform {
namespace {

TEST(PeerAddress, OnlyOneUnixSocketIsAccepted) {
  struct Case {
    const char* address;
    bool accepted;
  };
  const Case cases[] = {
      {"unix:path=/run/user/1000/at-spi2-ABC/socket", true},
      {"unix:abstract=/tmp/dbus-XYZ", true},
      {"unix:path=/tmp/s,guid=0123456789abcdef0123456789abcdef", true},
      {"unix:guid=0123,path=/tmp/with%20space", true},
      {"unixexec:path=/bin/sh,argv1=-c,argv2=touch%20/tmp/x", false},
      {"tcp:host=127.0.0.1,port=1", false},
      {"nonce-tcp:host=localhost,port=5,noncefile=/tmp/n", false},
      {"launchd:env=DBUS_LAUNCHD_SESSION_BUS_SOCKET", false},
      {"autolaunch:", false},
      {"unix:path=/tmp/a;unixexec:path=/bin/false", false},  // a list: the second would be tried
      {"unix:path=/tmp/a;", false},
      {"unix:tmpdir=/tmp", false},                           // a place to listen in, not to connect to
      {"unix:path=/tmp/a,abstract=b", false},
      {"unix:path=/tmp/a,path=/tmp/b", false},
      {"unix:guid=0123", false},
      {"unix:path=", false},
      {"unix:path=/tmp/a,", false},
      {"unix:path=/tmp/a b", false},
      {"unix:path=/tmp/%zz", false},
      {"unix:path=/tmp/%4", false},
      {"unix:", false},
      {"UNIX:path=/tmp/a", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_unix_socket_address(c.address), c.accepted) << c.address;
  EXPECT_FALSE(is_unix_socket_address("unix:path=/" + std::string(5000, 'a')));
}

TEST(PeerAddress, TheSocketIsTheOneNamedWithItsEscapesUndone) {
  auto path = unix_socket_of("unix:guid=0123,path=/tmp/with%20space%2c");
  ASSERT_TRUE(path);
  EXPECT_FALSE(path->abstract);
  EXPECT_EQ(path->name, "/tmp/with space,");
  auto abstract = unix_socket_of("unix:abstract=/tmp/dbus-XYZ");
  ASSERT_TRUE(abstract);
  EXPECT_TRUE(abstract->abstract);
  EXPECT_EQ(abstract->name, "/tmp/dbus-XYZ");
  EXPECT_FALSE(unix_socket_of("tcp:host=127.0.0.1,port=1"));
}

TEST(PeerAddress, TheLogShowsAShortPrintableForm) {
  EXPECT_EQ(printable_address("tcp:host=127.0.0.1,port=1"), "tcp:host=127.0.0.1,port=1");
  EXPECT_EQ(printable_address(std::string("a\nb\x01\\", 5)), "a\\x0ab\\x01\\x5c");
  const std::string shown = printable_address(std::string(10000, 'x'));
  EXPECT_EQ(shown, std::string(160, 'x') + "…");
}

}  // namespace
}  // namespace wimbler::linux_platform
