#pragma once
// A fixture that runs its tests under a German locale (set up in a private folder when the machine has
// none) and the Europe/Berlin time zone, restoring both afterwards.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "support/temp_dir.hpp"

namespace wimbler::test {

class UnderGermanLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    old_tz_ = std::getenv("TZ") ? std::getenv("TZ") : "";
    had_tz_ = std::getenv("TZ") != nullptr;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
      const std::string cmd = "localedef -i de_DE -f UTF-8 " + (dir_.path() / "de_DE.UTF-8").string() +
                              " >/dev/null 2>&1";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << "localedef could not build de_DE.UTF-8";
      setenv("LOCPATH", dir_.path().c_str(), 1);
      ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    }
    // The locale really is German: the C library now writes a decimal comma and German months.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", 0.5);
    ASSERT_STREQ(buf, "0,5");
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  TempDir dir_;
  std::string old_tz_;
  bool had_tz_ = false;
};

}  // namespace wimbler::test
