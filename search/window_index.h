// Window index: the oldest position in the window at which the n bytes at the
// encoder's position occur, found in a few steps instead of by a scan of the
// window. Every position enters when the encoder reaches it and leaves when it
// falls before the window start, so the work per input byte is constant and
// the answer is exactly the leftmost occurrence that a scan would find.
//
// The positions of one key (its n bytes) form a circular list, oldest first,
// whose newest entry links back to the oldest. The newest entry stands for
// the key in its hash bucket, so the answer is one step from the bucket, and
// the key's next position is appended there. Keys are compared exactly; the
// hash only picks the bucket.
//
// Positions are kept modulo a ring of a power of two larger than the window:
// every live position lies less than a ring behind the current one, so its
// low bits are enough to find it again.
#pragma once

#include <cstdint>
#include <cstring>

#include "search/unaligned.h"

namespace tolvarine {

constexpr uint32_t no_position = 0xFFFFFFFFu;

// The multipliers of the index's hash, drawn afresh for every index. A fixed
// hash would let a crafted file put every key of the window into one bucket
// and make each step walk all of them; drawn from a universal family, the
// hash spreads the keys of any file, however crafted, as well as chance does.
struct hash_keys {
  uint64_t a[4];
};

hash_keys random_hash_keys();

// Multiply-shift for keys of one word (a[0] is odd), pair-multiply-shift over
// 32-bit halves for 16-byte keys; the top bits of the result pick the bucket.
template <uint32_t n>
uint64_t key_hash(const uint8_t* p, const hash_keys& k);

template <>
inline uint64_t key_hash<4>(const uint8_t* p, const hash_keys& k) {
  return uint64_t(load32(p)) * k.a[0];
}

template <>
inline uint64_t key_hash<8>(const uint8_t* p, const hash_keys& k) {
  return load64(p) * k.a[0];
}

template <>
inline uint64_t key_hash<16>(const uint8_t* p, const hash_keys& k) {
  const uint64_t lo = load64(p);
  const uint64_t hi = load64(p + 8);
  return (k.a[0] + (lo >> 32)) * (k.a[1] + uint32_t(lo)) +
         (k.a[2] + (hi >> 32)) * (k.a[3] + uint32_t(hi));
}

template <uint32_t n>
bool same_key(const uint8_t* a, const uint8_t* b);

template <>
inline bool same_key<4>(const uint8_t* a, const uint8_t* b) {
  return load32(a) == load32(b);
}

template <>
inline bool same_key<8>(const uint8_t* a, const uint8_t* b) {
  return load64(a) == load64(b);
}

template <>
inline bool same_key<16>(const uint8_t* a, const uint8_t* b) {
  return ((load64(a) ^ load64(b)) | (load64(a + 8) ^ load64(b + 8))) == 0;
}

constexpr uint32_t bits_above(uint32_t v) {
  uint32_t bits = 0;
  while ((1u << bits) <= v) bits++;
  return bits;
}

template <uint32_t n, uint32_t window>
struct window_index {
  static constexpr uint32_t ring_bits = bits_above(window);
  static constexpr uint32_t ring_size = 1u << ring_bits;
  static constexpr uint32_t ring_mask = ring_size - 1;
  static constexpr uint32_t bucket_bits = ring_bits - 1;
  static constexpr uint16_t none = 0xFFFF;
  static_assert(ring_size <= none, "ring slots fit in 16 bits beside none");

  struct link {
    uint16_t next;   // the next position of the same key; from the newest, the oldest
    uint16_t chain;  // from a key's newest position: the next key's newest in the bucket
  };

  uint32_t limit;    // positions below it have n input bytes from them on
  uint32_t entered;  // the positions [left, entered) are in the index
  uint32_t left;
  hash_keys keys;
  uint16_t bucket[1u << bucket_bits];
  link links[ring_size];
};

template <uint32_t n, uint32_t window>
void start_index(window_index<n, window>& x, uint32_t size) {
  x.limit = size >= n ? size - n + 1 : 0;
  x.entered = 0;
  x.left = 0;
  x.keys = random_hash_keys();
  std::memset(x.bucket, 0xFF, sizeof x.bucket);
}

template <uint32_t n, uint32_t window>
inline uint16_t* bucket_of(window_index<n, window>& x, const uint8_t* key) {
  using index = window_index<n, window>;
  return &x.bucket[key_hash<n>(key, x.keys) >> (64 - index::bucket_bits)];
}

// Enters position q, the newest, and returns the oldest position of its key
// already in the index, or no_position.
template <uint32_t n, uint32_t window>
inline uint32_t enter(window_index<n, window>& x, const uint8_t* in, uint32_t q) {
  using index = window_index<n, window>;
  const uint8_t* key = in + q;
  const uint32_t slot = q & index::ring_mask;
  uint16_t* up = bucket_of(x, key);
  for (uint32_t e = *up; e != index::none; e = *up) {
    if (same_key<n>(in + q - ((q - e) & index::ring_mask), key)) {
      // q takes the place of e, the key's newest position until now.
      const uint32_t oldest = x.links[e].next;
      x.links[slot] = {static_cast<uint16_t>(oldest), x.links[e].chain};
      x.links[e].next = static_cast<uint16_t>(slot);
      *up = static_cast<uint16_t>(slot);
      return q - ((q - oldest) & index::ring_mask);
    }
    up = &x.links[e].chain;
  }
  x.links[slot] = {static_cast<uint16_t>(slot), index::none};
  *up = static_cast<uint16_t>(slot);
  return no_position;
}

// Takes out position r, the oldest in the index and so the oldest of its key.
template <uint32_t n, uint32_t window>
inline void leave(window_index<n, window>& x, const uint8_t* in, uint32_t r) {
  using index = window_index<n, window>;
  const uint32_t slot = r & index::ring_mask;
  uint16_t* up = bucket_of(x, in + r);
  // The newest position of r's key is the one whose next is r: no other key
  // starts at r, so no bytes need comparing.
  for (uint32_t e = *up; e != index::none; e = *up) {
    if (x.links[e].next == slot) {
      if (e == slot) {
        *up = x.links[slot].chain;  // r was its key's only position
      } else {
        x.links[e].next = x.links[slot].next;
      }
      return;
    }
    up = &x.links[e].chain;
  }
}

// The smallest p with s <= p <= i - n whose n bytes equal those at i, or
// no_position. Calls come with i and s that never decrease; the positions
// passed over since the last call (those a match covered) enter first.
template <uint32_t n, uint32_t window>
inline uint32_t oldest_occurrence(window_index<n, window>& x, const uint8_t* in, uint32_t i,
                                  uint32_t s) {
  const uint32_t stop = s < x.entered ? s : x.entered;
  while (x.left < stop) leave(x, in, x.left++);
  const uint32_t reach = i < x.limit ? i : x.limit;
  while (x.entered < reach) enter(x, in, x.entered++);
  if (i >= x.limit) return no_position;
  const uint32_t p = enter(x, in, i);
  x.entered = i + 1;
  // Everything in the index lies at s or later. The oldest position, when it
  // is less than n bytes back, would overlap the needle, and so would every
  // other position of the key.
  return p != no_position && p + n <= i ? p : no_position;
}

}  // namespace tolvarine
