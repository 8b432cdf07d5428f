// One probe of the two wide-window formats: the n bytes at i looked for in
// the window [s, i) through pair_skip_search.
#pragma once

#include <cstdint>

#include "codec/greedy.h"
#include "tolvarine.h"

namespace tolvarine {

// A needle length is passed over unless the window and the rest of the input
// both hold n bytes. The leftmost hit has the largest distance.
inline match window_search(const uint8_t* in, uint32_t size, uint32_t i, uint32_t s, uint32_t n) {
  if (i - s < n || size - i < n) return no_match;
  const uint8_t* p = pair_skip_search(in + s, in + i, i - s, n);
  if (p == nullptr) return no_match;
  return match{n, static_cast<uint32_t>(in + i - p)};
}

}  // namespace tolvarine
