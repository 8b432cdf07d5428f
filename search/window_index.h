// Window index: the oldest position in the window at which the n bytes at the
// encoder's position occur, found in a few steps instead of by a scan of the
// window. Every position enters when the encoder reaches it and leaves when it
// falls before the window start, so the work per input byte is bounded by a
// constant and the answer is exactly the leftmost occurrence that a scan of
// the window would find.
//
// Each key (n bytes) that occurs in the window has a lane in a hash table,
// which holds its oldest and newest positions; each position links to the
// next position of its key and names the key's lane. So a probe is a hash,
// a compare of 16 tags at once and one exact compare of the key, and a
// position leaves with neither hash nor search. Keys are compared exactly;
// the hash only picks where to look.
//
// Positions are kept modulo a ring of a power of two larger than the window:
// every live position lies less than a ring behind the current one, so its
// low bits are enough to find it again.
#pragma once

#include <cstdint>
#include <cstring>

#include "search/keys.h"
#include "search/unaligned.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvarine {

constexpr uint32_t lanes_per_bucket = 16;

inline uint32_t lowest_bit(uint32_t v) { return uint32_t(__builtin_ctz(v)); }

// The tag of a lane: 8 bits of its key's hash. A type of its own, so that
// the compiler knows a store of a tag changes nothing else.
enum class lane_tag : uint8_t {};

// The keys live in a table of buckets of 16 lanes, about twice as many lanes
// as the window has positions. A lane holds a tag and the key's oldest and
// newest positions, and stays the key's from its first position to its last,
// so each position can name its key's lane. A new key takes a free lane of
// its bucket; only when all 16 are taken, which chance makes rare, does it go
// on to the next bucket, and the bucket it passed counts it so that searches
// for its key go on there too.
template <uint32_t n, uint32_t window>
struct window_index {
  static constexpr uint32_t needle_length = n;
  static constexpr uint32_t ring_bits = bits_above(window);
  static constexpr uint32_t ring_size = 1u << ring_bits;
  static constexpr uint32_t ring_mask = ring_size - 1;
  static constexpr uint32_t lane_count = ring_size;
  static constexpr uint32_t bucket_count = lane_count / lanes_per_bucket;
  static constexpr uint32_t bucket_bits = ring_bits - 4;
  // In a lane's newest position: the key lives beyond its own bucket.
  static constexpr uint16_t moved = 0x8000;
  static_assert(ring_size <= moved, "ring slots leave the top bit free");
  static_assert(lanes_per_bucket << bucket_bits == lane_count, "buckets of 16 lanes");
  // The window holds at most window + 1 keys, so a free lane always exists.
  static_assert(lane_count > window + 1, "more lanes than keys");

  struct link {
    uint16_t next;  // the next position of the same key, once there is one
    uint16_t lane;  // the key's lane
  };

  struct key_ends {
    uint16_t newest;  // with moved in its top bit
    uint16_t oldest;
  };

  uint32_t limit;     // positions below it have n input bytes from them on
  uint32_t entered;   // positions below it have entered, and left once out of the window
  uint32_t distance;  // at which the input last repeated, 0 before it has
  hash_keys keys;
  // Tags are written only when a key takes a lane: a tag stored into a bucket
  // that is read whole soon after would make that read wait until the store
  // is done. Which lanes are taken is kept apart, a bit a lane.
  alignas(16) lane_tag tag[lane_count];
  uint16_t taken[bucket_count];
  key_ends ends[lane_count];
  uint16_t passed[bucket_count];  // keys that passed this bucket, full, for a later one
  link links[ring_size];
};

// Starts an index for an input of size bytes, with the hash that keys picks.
template <uint32_t n, uint32_t window>
void start_index(window_index<n, window>& x, uint32_t size, const hash_keys& keys) {
  x.limit = size >= n ? size - n + 1 : 0;
  x.entered = 0;
  x.distance = 0;
  x.keys = keys;
  // A lane's ends and a position's link are read only once written: only
  // taken lanes are looked at, and only positions in the window.
  std::memset(x.tag, 0, sizeof x.tag);
  std::memset(x.taken, 0, sizeof x.taken);
  std::memset(x.passed, 0, sizeof x.passed);
}

// Bit k set where lane k of the bucket has tag v.
inline uint32_t lanes_with(const lane_tag* bucket, lane_tag v) {
  const uint8_t* lanes = reinterpret_cast<const uint8_t*>(bucket);
#if defined(__SSE2__)
  const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
  // The tag in every byte: a multiply and one shuffle of 32-bit lanes.
  const __m128i t = _mm_shuffle_epi32(_mm_cvtsi32_si128(int(uint32_t(v) * 0x01010101u)), 0);
  return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(a, t)));
#else
  uint32_t mask = 0;
  for (uint32_t k = 0; k < lanes_per_bucket; k++) {
    mask |= uint32_t(lanes[k] == uint8_t(v)) << k;
  }
  return mask;
#endif
}

template <uint32_t n, uint32_t window>
void start_index(window_index<n, window>& x, uint32_t size) {
  start_index(x, size, random_hash_keys());
}

// The position whose ring slot is slot, among the ring's worth of positions
// that end at q.
template <uint32_t n, uint32_t window>
inline uint32_t position_at(uint32_t q, uint32_t slot) {
  return q - ((q - slot) & window_index<n, window>::ring_mask);
}

struct key_place {
  uint32_t bucket;
  lane_tag tag;
};

template <uint32_t n, uint32_t window>
inline key_place place_of(const uint8_t* key, const hash_keys& keys) {
  using index = window_index<n, window>;
  const uint64_t h = key_hash<n>(key, keys);
  return {uint32_t(h >> (64 - index::bucket_bits)),
          lane_tag(static_cast<uint8_t>(h >> (56 - index::bucket_bits)))};
}

// Gives q, the newest position, to the key of the given lane, and returns the
// key's oldest position.
template <uint32_t n, uint32_t window>
inline uint32_t append(window_index<n, window>& x, uint32_t q, uint32_t lane) {
  using index = window_index<n, window>;
  const uint32_t slot = q & index::ring_mask;
  const typename index::key_ends e = x.ends[lane];
  x.links[e.newest & index::ring_mask].next = static_cast<uint16_t>(slot);
  x.links[slot].lane = static_cast<uint16_t>(lane);
  x.ends[lane].newest = static_cast<uint16_t>(slot | (e.newest & index::moved));
  return position_at<n, window>(q, e.oldest);
}

// The careful path of enter: a key that may live beyond its bucket, a tag
// that several lanes share, or a new key whose bucket is full.
template <uint32_t n, uint32_t window>
__attribute__((noinline, cold)) uint32_t enter_slowly(window_index<n, window>& x, const uint8_t* in,
                                                      uint32_t q, key_place at) {
  using index = window_index<n, window>;
  const uint8_t* key = in + q;
  const uint32_t slot = q & index::ring_mask;
  for (uint32_t b = at.bucket;; b = (b + 1) & (index::bucket_count - 1)) {
    const uint32_t base = b * lanes_per_bucket;
    for (uint32_t m = lanes_with(x.tag + base, at.tag) & x.taken[b]; m != 0; m &= m - 1) {
      const uint32_t lane = base + lowest_bit(m);
      const uint32_t t = x.ends[lane].newest & index::ring_mask;
      if (same_key<n>(in + position_at<n, window>(q, t), key)) return append(x, q, lane);
    }
    if (x.passed[b] == 0) break;
  }
  // A new key: the first free lane from its own bucket on.
  uint32_t b = at.bucket;
  uint32_t free_lanes;
  while ((free_lanes = uint16_t(~x.taken[b])) == 0) {
    x.passed[b]++;
    b = (b + 1) & (index::bucket_count - 1);
  }
  const uint32_t lane = b * lanes_per_bucket + lowest_bit(free_lanes);
  x.tag[lane] = at.tag;
  x.taken[b] = static_cast<uint16_t>(x.taken[b] | (free_lanes & (0u - free_lanes)));
  x.ends[lane] = {static_cast<uint16_t>(slot | (b != at.bucket ? index::moved : 0)),
                  static_cast<uint16_t>(slot)};
  x.links[slot].lane = static_cast<uint16_t>(lane);
  return no_position;
}

// Enters position q, the newest, and returns the oldest position of its key
// already in the index, or no_position.
template <uint32_t n, uint32_t window>
inline uint32_t enter(window_index<n, window>& x, const uint8_t* in, uint32_t q,
                      const hash_keys& keys) {
  using index = window_index<n, window>;
  const uint8_t* key = in + q;
  const key_place at = place_of<n, window>(key, keys);
  const uint32_t base = at.bucket * lanes_per_bucket;
  const uint32_t taken = x.taken[at.bucket];
  const uint32_t tagged = lanes_with(x.tag + base, at.tag) & taken;
  const uint32_t slot = q & index::ring_mask;
  if (tagged != 0) {
    const uint32_t lane = base + lowest_bit(tagged);
    const uint32_t t = x.ends[lane].newest & index::ring_mask;
    if (same_key<n>(in + position_at<n, window>(q, t), key)) return append(x, q, lane);
  }
  const uint32_t free_lanes = ~taken & 0xFFFF;
  if ((tagged & (tagged - 1)) != 0 || x.passed[at.bucket] != 0 || free_lanes == 0) {
    return enter_slowly(x, in, q, at);
  }
  const uint32_t bit = free_lanes & (0u - free_lanes);
  const uint32_t lane = base + lowest_bit(free_lanes);
  x.taken[at.bucket] = static_cast<uint16_t>(taken | bit);
  x.tag[lane] = at.tag;
  x.ends[lane] = {static_cast<uint16_t>(slot), static_cast<uint16_t>(slot)};
  x.links[slot].lane = static_cast<uint16_t>(lane);
  return no_position;
}

// A key that lived beyond its bucket has left: the buckets it passed no
// longer count it.
template <uint32_t n, uint32_t window>
__attribute__((noinline, cold)) void unpass(window_index<n, window>& x, const uint8_t* key,
                                            uint32_t lane) {
  using index = window_index<n, window>;
  for (uint32_t b = place_of<n, window>(key, x.keys).bucket; b != lane / lanes_per_bucket;
       b = (b + 1) & (index::bucket_count - 1)) {
    x.passed[b]--;
  }
}

// Takes out position r, the oldest in the index and so the oldest of its key.
// Its link names its key's lane, so no hash and no search is needed.
template <uint32_t n, uint32_t window>
inline void leave(window_index<n, window>& x, const uint8_t* in, uint32_t r) {
  using index = window_index<n, window>;
  const uint32_t slot = r & index::ring_mask;
  const typename index::link l = x.links[slot];
  const uint32_t newest = x.ends[l.lane].newest;
  const uint32_t last = uint32_t((newest & index::ring_mask) == slot);
  // The one after r becomes the oldest. When r was the newest there is none,
  // and the lane is freed instead.
  x.ends[l.lane].oldest = l.next;
  if (last != 0) {
    x.taken[l.lane / lanes_per_bucket] &=
        static_cast<uint16_t>(~(1u << (l.lane % lanes_per_bucket)));
    if ((newest & index::moved) != 0) unpass(x, in + r, l.lane);
  }
}

// Enters q like enter, first trying q - d: where the input repeats at
// distance d, as it does inside and after a match, the key of q is that of
// q - d, whose link names the lane, and neither hash nor search is needed.
// d becomes the distance to the oldest position found.
template <uint32_t n, uint32_t window>
inline uint32_t enter_near(window_index<n, window>& x, const uint8_t* in, uint32_t q,
                           const hash_keys& keys, uint32_t& d) {
  using index = window_index<n, window>;
  const uint32_t h = q - d;
  if (d != 0 && d <= window && same_key<n>(in + h, in + q)) {
    return append(x, q, x.links[h & index::ring_mask].lane);
  }
  const uint32_t p = enter(x, in, q, keys);
  if (p != no_position) d = q - p;
  return p;
}

// Position q enters, and the one that falls out of the window as the window
// reaches q leaves: every position leaves once and the window never holds
// more than window positions.
template <uint32_t n, uint32_t window>
__attribute__((always_inline)) inline uint32_t step(window_index<n, window>& x, const uint8_t* in,
                                                    uint32_t q, const hash_keys& keys,
                                                    uint32_t& d) {
  if (q > window) leave(x, in, q - window - 1);
  return enter_near(x, in, q, keys, d);
}

// The smallest p with i - window <= p <= i - n whose n bytes equal those at
// i, or no_position. Calls come with i that never decreases; the positions
// passed over since the last call (those a match covered) step first.
template <uint32_t n, uint32_t window>
inline uint32_t oldest_occurrence(window_index<n, window>& x, const uint8_t* in, uint32_t i) {
  const hash_keys keys = x.keys;
  uint32_t q = x.entered;
  uint32_t d = x.distance;
  if (i >= x.limit) {
    // Too near the end for a key: the rest of the positions can no longer
    // be needles, but they may still be sources.
    for (; q < x.limit; q++) step(x, in, q, keys, d);
    x.entered = q;
    x.distance = d;
    return no_position;
  }
  for (; q < i; q++) step(x, in, q, keys, d);
  const uint32_t p = step(x, in, i, keys, d);
  x.entered = i + 1;
  x.distance = d;
  // Everything in the index lies in the window. The oldest position, when it
  // is less than n bytes back, would overlap the needle, and so would every
  // other position of the key.
  return p != no_position && p + n <= i ? p : no_position;
}

}  // namespace tolvarine
