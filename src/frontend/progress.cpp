/*
 * Whole-number progress percentage, capped at 100, and 0 when total reduces to zero.
 */
#include "frontend/progress.h"

uint32 progressPercent(int64 total, int64 current) {
  uint32 all = (uint32)total, done = (uint32)current;
  if (done > 1000000) {
    all >>= 8;
    done >>= 8;
  }
  if (all == 0) return 0;
  return done > all ? 100 : done * 100 / all;
}
