#include <gtest/gtest.h>

#include "frontend/progress.h"

TEST(ProgressPercent, FollowsTheCountsWithin32Bits) {
  struct Case {
    int64_t total, current;
    uint32_t percent;
  } cases[] = {
      {0, 0, 0},
      {0, 500, 0},
      {1000, 0, 0},
      {1000, 999, 99},
      {1000, 1000, 100},
      {1000, 5000, 100},
      {1000000, 500000, 50},
      // Past one million both counts lose 8 bits; current * 100 must not wrap.
      {4000000000LL, 3000000000LL, 75},
      {4294967295LL, 4294967295LL, 100},
      {300000000, 299999999, 99},
      // A total that shifts to 0 while current is large.
      {200, 2000000, 0},
      // Only the low 32 bits count: 2^32 + 10 is 10.
      {(1LL << 32) + 100, (1LL << 32) + 10, 10},
  };
  for (const Case& c : cases)
    EXPECT_EQ(progressPercent(c.total, c.current), c.percent) << c.total << " " << c.current;
}
