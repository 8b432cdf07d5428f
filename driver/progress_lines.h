// The programs' progress lines while compressing: a spinner and the share
// done, redrawn in place, at every 128 KiB of input, and a final line.
#pragma once

#include <cstdint>

#include "codec/progress.h"

namespace tolvarine {

struct progress_lines {
  float denominator;  // size + 1 in single precision, fixed for the whole call
  uint32_t spinner;   // 0 to 3
};

progress_lines start_progress(uint32_t size);

// Percentage done at position i, computed in single precision on purpose: the
// printed figure is defined by it (786,432 of 786,432 bytes reads 99).
int progress_percent(uint32_t i, float denominator);

// A sink for the encoder loop that prints the lines of p on standard output.
progress_sink printing_sink(progress_lines& p);

}  // namespace tolvarine
