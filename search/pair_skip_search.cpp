// Pair-skip search: candidates are filtered through a table of the byte pairs
// that occur in the needle. A pair that is absent from the needle cannot lie
// inside any occurrence, so such a pair near the end of a candidate lets the
// scan jump several positions at once without passing an occurrence. The
// table lives in this call's frame and is rebuilt on every call: there is no
// index of the haystack, by design.
#include "search/pair_skip_search.h"

#include <cstring>

#include "codec/bytes.h"

namespace tolvarine {

namespace {

constexpr uint32_t pair_count = 65536;

// The pair (p[0], p[1]) indexes the table as p[0] + 256 * p[1].
inline uint32_t pair_at(const uint8_t* p) { return load16le(p); }

}  // namespace

const uint8_t* pair_skip_search(const uint8_t* haystack, const uint8_t* needle, uint32_t h,
                                uint32_t n) {
  if (n > h) return nullptr;

  const uint32_t first_four = load32(needle);
  uint8_t present[pair_count];
  std::memset(present, 0, sizeof present);
  for (uint32_t k = 0; k + 1 < n; k++) present[pair_at(needle + k)] = 1;

  // size_t, so that a skip near the end of a huge haystack cannot wrap.
  const size_t last = h - n;
  size_t i = 0;
  while (i <= last) {
    const uint8_t* candidate = haystack + i;
    if (!present[pair_at(candidate + n - 2)]) {
      i += n - 1;
      continue;
    }
    if (!present[pair_at(candidate + n - 4)]) {
      i += n - 3;
      continue;
    }
    if (load32(candidate) == first_four) {
      // Groups from the end backwards; with the first four they cover all n.
      uint32_t g = n;
      while (g >= 4 && load32(candidate + g - 4) == load32(needle + g - 4)) g -= 4;
      if (g < 4) return candidate;
    }
    i += 1;
  }
  return nullptr;
}

}  // namespace tolvarine
