// Timing for the benchmarks: the fastest of a few runs, which is the one
// the machine's other work disturbed least.
#pragma once

#include <algorithm>
#include <chrono>

template <class F>
double fastest_seconds(int reps, F f) {
  double best = 1e300;
  for (int r = 0; r < reps; r++) {
    const auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}
