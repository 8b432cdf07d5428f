// The command-line driver shared by the three programs.
#pragma once

#include <cstdint>

#include "codec/progress.h"

namespace tolvarine {

// decompress_buffer of one format: (in, size, out, capacity) -> length.
using decompress_function = uint32_t (*)(const uint8_t*, uint32_t, uint8_t*, uint32_t);

// decoded_size of one format: (in, size) -> length.
using sizing_function = uint32_t (*)(const uint8_t*, uint32_t);

// compress_buffer of one format with its work area and the progress lines'
// sink: (in, size, out, work, progress) -> length.
using compress_function = uint32_t (*)(const uint8_t*, uint32_t, uint8_t*, void*,
                                       const progress_sink&);

// Rate of a coding pass of length bytes that took elapsed_ms milliseconds:
// shift 20 gives MB/s (decoding), 10 gives KB/s (encoding).
int coding_rate(uint32_t length, uint64_t elapsed_ms, unsigned shift);

// Runs the whole program for argv[1] and ends the process: status 0 once the
// output file is in place, 13 on every failure after a one-line message.
[[noreturn]] void run_driver(int argc, char** argv, const char* banner,
                             compress_function compress_buffer,
                             decompress_function decompress_buffer, sizing_function decoded_size);

}  // namespace tolvarine
