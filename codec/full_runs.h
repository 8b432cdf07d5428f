// Chains of 127-byte literal runs, the form that data which does not compress
// takes in every format. The decoders' fast loops hand every run of 127 to
// this copy; on x86-64 cores with AVX2 it moves 32 bytes at a time, chosen
// once at run time, and elsewhere 16.
#pragma once

#include <cstdint>

#include "codec/core.h"

namespace tolvarine {

// Copies the run of 127 whose header is at stream position i, and the runs
// after it while their header is the same and both buffers (the stream's size
// bytes, the output's capacity) keep room for two
// units (2 * fast_room) behind it, so that the caller's room afterwards is as
// it would be after the first run alone. Needs fast_room in both buffers at
// i. Each run is copied exactly, its last block laid over the one before, so
// nothing is written past the chain. Returns the positions after the last
// run copied.
position copy_full_runs(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                        position at);

// The two copies behind it, for the tests; the second only where the build
// targets x86-64, and it may run only where the processor has AVX2.
position copy_full_runs_16(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                           position at);
#if defined(__x86_64__)
#define TOLVARINE_HAVE_AVX2_RUNS 1
bool cpu_has_avx2();
position copy_full_runs_32(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                           position at);
#endif

}  // namespace tolvarine
