// The window search of the reference build: the leftmost occurrence of a
// short needle in a haystack, with nothing kept from call to call.
#pragma once

#include <cstdint>

namespace tolvarine {

constexpr uint32_t min_needle_length = 4;
constexpr uint32_t max_needle_length = 19;

// The leftmost occurrence of needle[0, n) that lies wholly inside
// haystack[0, h), or nullptr; n from 4 to 19. Reads only those bytes.
const uint8_t* pair_skip_search(const uint8_t* haystack, const uint8_t* needle, uint32_t h,
                                uint32_t n);

}  // namespace tolvarine
