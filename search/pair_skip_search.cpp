// Pair-skip search: candidates are filtered through a table of the byte pairs
// that occur in the needle. A pair that is absent from the needle cannot lie
// inside any occurrence, so such a pair near the end of a candidate lets the
// scan jump several positions at once without passing an occurrence. The
// table lives in this call's frame and is rebuilt on every call: there is no
// index of the haystack, by design.
#include "search/pair_skip_search.h"

#include <cstring>

#include "search/unaligned.h"

namespace tolvarine {

namespace {

constexpr uint32_t pair_count = 65536;

// The pair (p[0], p[1]) indexes the table as p[0] + 256 * p[1].
inline uint32_t pair_at(const uint8_t* p) { return load16le(p); }

// The scan for one needle length, so that the skips and offsets are constants.
template <uint32_t n>
const uint8_t* scan(const uint8_t* haystack, const uint8_t* needle, size_t last,
                    const uint8_t* present) {
  static_assert(n >= min_needle_length && n <= max_needle_length, "needle length");
  constexpr size_t skip = n - 1;
  const uint32_t first_four = load32(needle);
  // Flag of the last pair of the candidate at i.
  auto last_pair = [&](size_t i) { return present[pair_at(haystack + i + n - 2)]; };
  size_t i = 0;
  for (;;) {
    // Most candidates fail the first test. Testing four of them, each a full
    // skip after the other, with one branch is the same as four steps of
    // the scan when all four fail, and lets their loads overlap.
    while (i + 3 * skip <= last && (last_pair(i) | last_pair(i + skip) | last_pair(i + 2 * skip) |
                                    last_pair(i + 3 * skip)) == 0) {
      i += 4 * skip;
    }
    while (i <= last && last_pair(i) == 0) i += skip;
    if (i > last) return nullptr;
    const uint8_t* candidate = haystack + i;
    if (present[pair_at(candidate + n - 4)] == 0) {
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
}

}  // namespace

const uint8_t* pair_skip_search(const uint8_t* haystack, const uint8_t* needle, uint32_t h,
                                uint32_t n) {
  if (n > h) return nullptr;

  uint8_t present[pair_count];
  std::memset(present, 0, sizeof present);
  for (uint32_t k = 0; k + 1 < n; k++) present[pair_at(needle + k)] = 1;

  // size_t, so that a skip near the end of a huge haystack cannot wrap.
  const size_t last = h - n;
  switch (n) {
    case 4: return scan<4>(haystack, needle, last, present);
    case 5: return scan<5>(haystack, needle, last, present);
    case 6: return scan<6>(haystack, needle, last, present);
    case 7: return scan<7>(haystack, needle, last, present);
    case 8: return scan<8>(haystack, needle, last, present);
    case 9: return scan<9>(haystack, needle, last, present);
    case 10: return scan<10>(haystack, needle, last, present);
    case 11: return scan<11>(haystack, needle, last, present);
    case 12: return scan<12>(haystack, needle, last, present);
    case 13: return scan<13>(haystack, needle, last, present);
    case 14: return scan<14>(haystack, needle, last, present);
    case 15: return scan<15>(haystack, needle, last, present);
    case 16: return scan<16>(haystack, needle, last, present);
    case 17: return scan<17>(haystack, needle, last, present);
    case 18: return scan<18>(haystack, needle, last, present);
    case 19: return scan<19>(haystack, needle, last, present);
    default: return nullptr;  // outside the contract
  }
}

}  // namespace tolvarine
