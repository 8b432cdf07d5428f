// Leftmost occurrence of a short needle (4 to 19 bytes) in a haystack.
#pragma once

#include <cstdint>

namespace tolvarine {

constexpr uint32_t min_needle_length = 4;
constexpr uint32_t max_needle_length = 19;

// Returns the first byte of the leftmost occurrence of needle[0, n) that lies
// wholly inside haystack[0, h), or nullptr. Reads only those bytes.
const uint8_t* pair_skip_search(const uint8_t* haystack, const uint8_t* needle, uint32_t h,
                                uint32_t n);

}  // namespace tolvarine
