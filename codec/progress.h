// Progress of the encoder loop: the loop tells a sink each time the input
// position reaches or passes a multiple of 128 KiB, and once after the last
// token. The library prints nothing: the programs hand it a sink that prints
// their progress lines, and every other caller hands none, so that its loop
// has no test for it at all.
#pragma once

#include <cstdint>

namespace tolvarine {

constexpr uint32_t progress_step = 128 * 1024;

struct progress_sink {
  void (*step)(void* context, uint32_t i);  // at a crossing, with the position
  void (*done)(void* context);              // after the last token
  void* context;
};

// Called after every token, with the token's step; the sink is called only
// at a crossing. A step is at most 16 bytes, so one token crosses at most one
// multiple, and it crosses one when i lies less than a step past it.
struct reporting_progress {
  const progress_sink* sink;
  void report(uint32_t i, uint32_t step) {
    constexpr uint32_t mask = progress_step - 1;
    if ((i & mask) < step) sink->step(sink->context, i);
  }
  void finish() { sink->done(sink->context); }
};

struct no_progress {
  void report(uint32_t, uint32_t) {}
  void finish() {}
};

}  // namespace tolvarine
