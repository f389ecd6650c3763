// The accessibility service as the program ends: stop() gives up a connection the bus never
// answers (its handshake has no time-out of its own), and nothing waits for a peer afterwards.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "platform/linux/atspi_automation.hpp"

namespace wimbler::linux_platform {
namespace {

using namespace std::chrono_literals;

TEST(AtspiService, StopGivesUpABusThatNeverAnswersAndRefusesEveryLaterCall) {
  // A socket that takes connections and never says a word, like a stalled bus daemon.
  char folder[] = "/tmp/wimbler-atspi-stop-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/bus";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ::setenv("AT_SPI_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);

  auto service = make_atspi_automation(std::make_shared<X11Desktop>());
  std::promise<Status> first;
  std::thread poll([&] { first.set_value(service->with_client([](platform::Automation&) {})); });
  auto outcome = first.get_future();
  const bool still_waiting = outcome.wait_for(300ms) == std::future_status::timeout;
  service->stop();
  const bool ended = outcome.wait_for(3s) == std::future_status::ready;
  ::close(listener);  // without the stop, this is what ends the wait (so that the test can end)
  poll.join();
  EXPECT_TRUE(still_waiting);
  ASSERT_TRUE(ended) << "stop() did not give up the connection the bus never answered";
  EXPECT_FALSE(outcome.get().ok());

  const auto asked = std::chrono::steady_clock::now();
  EXPECT_FALSE(service->with_client([](platform::Automation&) {}).ok());
  EXPECT_FALSE(service->create_client().ok());
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 100ms);
  ::unsetenv("AT_SPI_BUS_ADDRESS");
  ::unlink(path.c_str());
  ::rmdir(folder);
}

}  // namespace
}  // namespace wimbler::linux_platform
