// The hash of a frame's blocks: XXH3 with 64 bits and no seed, xxHash's own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvarine {

// XXH3-64 of p[0, n), with the fastest of the vector paths the processor
// has, chosen when first called: every path gives the same value.
uint64_t block_hash(const uint8_t* p, size_t n);

// The same, with the path the library is built for alone.
uint64_t block_hash_portable(const uint8_t* p, size_t n);

}  // namespace tolvarine
