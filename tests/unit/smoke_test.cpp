/*
 * Checks that a Result holds either a value, read with ok() and operator*, or an error text.
 */
#include <gtest/gtest.h>

#include "base/result.hpp"

TEST(Result, CarriesValueOrError) {
  wimbler::Result<int> good = 4;
  wimbler::Result<int> bad = wimbler::fail("nope");
  EXPECT_TRUE(good.ok());
  EXPECT_EQ(*good, 4);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "nope");
}
