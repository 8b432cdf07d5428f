// Frame decoder options for a thread count, as an argument in one line:
// decompress(..., with_threads(3)).
#pragma once

#include "tolvarine.h"

struct with_threads {
  tolvarine_frame_decoder_options options = TOLVARINE_FRAME_DECODER_OPTIONS_INIT;
  explicit with_threads(unsigned threads, uint64_t memory_limit = 0) {
    options.threads = threads;
    options.memory_limit = memory_limit;
  }
  operator const tolvarine_frame_decoder_options*() const { return &options; }
};
