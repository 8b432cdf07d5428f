/*
 * Checks the driver's progress percentages and coding rates against tables of exact integers, so a
 * change in rounding or integer width fails a row.
 */
#include <gtest/gtest.h>

#include "driver/driver.h"
#include "driver/progress_lines.h"

namespace tolvarine {
namespace {

TEST(Progress, PercentageIsSinglePrecision) {
  struct row {
    uint32_t size;
    uint32_t position;
    int percent;
  };
  // The last 786,432 row is exactly 100 in real arithmetic.
  const row rows[] = {
      {131072, 131072, 100}, {786432, 131072, 16}, {786432, 262144, 33}, {786432, 393216, 50},
      {786432, 524288, 66},  {786432, 655360, 83}, {786432, 786432, 99}, {0, 0, 100},
  };
  for (const row& r : rows) {
    // The denominator is made from the size alone, and size 0 must still give 100 at position 0.
    EXPECT_EQ(progress_percent(r.position, start_progress(r.size).denominator), r.percent)
        << r.size << " at " << r.position;
  }
}

TEST(Driver, Rate) {
  struct row {
    uint32_t length;
    uint64_t elapsed_ms;
    // 20 gives MiB per second, 10 gives KiB.
    unsigned shift;
    int rate;
  };
  // The rows fit length * 1000 / (elapsed_ms + 1) >> shift: 1000000 bytes at 99 ms give 10000000,
  // then 9765. The added 1 keeps 0 ms from dividing by zero.
  const row rows[] = {
      {10485760, 9, 20, 1000}, {1000000, 99, 10, 9765},      {4194304, 0, 20, 4000},
      {0, 0, 10, 0},           {1073741824, 0, 20, 1024000},  // 64-bit product
      {999, 999, 20, 0},                                      // division first truncates to 0
  };
  for (const row& r : rows) {
    EXPECT_EQ(coding_rate(r.length, r.elapsed_ms, r.shift), r.rate) << r.length;
  }
}

}  // namespace
}  // namespace tolvarine
