// Progress display of the encoder loop: a line each time the input position
// reaches or passes a multiple of 128 KiB, and a final line at the end.
#pragma once

#include <cstdint>

namespace tolvarine {

constexpr uint32_t progress_step = 128 * 1024;

struct progress_state {
  float denominator;  // size + 1 in single precision, fixed for the whole call
  uint32_t spinner;   // 0 to 3
};

progress_state start_progress(uint32_t size);

// Percentage done at position i, computed in single precision on purpose: the
// printed figure is defined by it (786,432 of 786,432 bytes reads 99).
int progress_percent(uint32_t i, float denominator);

void print_progress_line(progress_state& p, uint32_t i);
void print_final_line(const progress_state& p);

// Called after every token, with the token's step; the print happens only
// at a crossing. A step is at most 16 bytes, so one token crosses at most
// one multiple, and it crosses one when i lies less than a step past it.
inline void report_progress(progress_state& p, uint32_t i, uint32_t step) {
  constexpr uint32_t mask = progress_step - 1;
  if ((i & mask) < step) print_progress_line(p, i);
}

// Where the encoder loop's progress goes, bound when it is built: the
// programs print it; the library's C interface, which must never print,
// drops it, and its loop has no test for it at all.
struct console_progress {
  progress_state state;
  explicit console_progress(uint32_t size) : state(start_progress(size)) {}
  void report(uint32_t i, uint32_t step) { report_progress(state, i, step); }
  void finish() { print_final_line(state); }
};

struct no_progress {
  explicit no_progress(uint32_t) {}
  void report(uint32_t, uint32_t) {}
  void finish() {}
};

}  // namespace tolvarine
