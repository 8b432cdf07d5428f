// The reference search of the two wide-window formats: the n bytes at i
// looked for in the window [s, i) through pair_skip_search, with nothing
// kept from probe to probe. The indexed finders must give the same match.
#pragma once

#include <cstdint>

#include "codec/core.h"
#include "codec/greedy.h"
#include "search/pair_skip_search.h"

namespace tolvarine {

// A needle length is passed over unless the window and the rest of the input
// both hold n bytes. The leftmost hit has the largest distance.
inline match reference_search(const uint8_t* in, uint32_t size, uint32_t i, uint32_t s,
                              uint32_t n) {
  if (i - s < n || size - i < n) return no_match;
  const uint8_t* p = pair_skip_search(in + s, in + i, i - s, n);
  if (p == nullptr) return no_match;
  return match{n, static_cast<uint32_t>(in + i - p)};
}

}  // namespace tolvarine
