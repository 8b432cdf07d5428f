// Short-window index: the oldest position in a window of a few hundred bytes
// at which the n bytes at the encoder's position occur, the same answer as a
// scan of the window, found in a few steps.
//
// A table of many more slots than the window has positions holds the newest
// position of each hash, and each position links to the one before it of the
// same hash. A probe walks that chain from the newest position until it meets
// its own key or leaves the window. The table is so much larger than the
// window that a chain nearly always holds one key only, and no chain is longer
// than the window, whatever the input.
//
// Each position also carries the oldest position of its key in the window
// that ends at it, and a link to its key's next position. A new position takes
// the oldest from its key's newest position and follows the links past those
// that have since left the window. So nothing is ever taken out: what lies
// before the window is never looked at again, and an entry costs no more than
// a probe.
//
// Positions are whole 32-bit values in rings of a power of two larger than
// twice the window: the oldest position a probe can reach lies at most two
// windows back, the oldest carried by a position still in the window.
#pragma once

#include <cstdint>

#include "search/keys.h"

namespace tolvarine {

template <uint32_t n, uint32_t window>
struct short_window_index {
  static constexpr uint32_t needle_length = n;
  static constexpr uint32_t slot_bits = bits_above(window) + 4;
  static constexpr uint32_t slot_count = 1u << slot_bits;
  static constexpr uint32_t ring_size = 1u << bits_above(2 * window);
  static constexpr uint32_t ring_mask = ring_size - 1;
  // The tables grow with the window; wide windows have window_index.
  static_assert(slot_count <= 8192, "a short window");

  uint32_t limit;    // positions below it have n input bytes from them on
  uint32_t entered;  // positions below it have entered
  hash_keys keys;
  uint32_t newest[slot_count];  // of each hash
  uint32_t before[ring_size];   // the position before, of the same hash
  uint32_t oldest[ring_size];   // of the same key, in the window that ends here
  uint32_t next[ring_size];     // of the same key, once there is one
};

// Starts an index for an input of size bytes, with the hash that keys picks.
template <uint32_t n, uint32_t window>
void start_index(short_window_index<n, window>& x, uint32_t size, const hash_keys& keys) {
  using index = short_window_index<n, window>;
  x.limit = size >= n ? size - n + 1 : 0;
  x.entered = 0;
  x.keys = keys;
  // A position more than a window before any real one: every slot starts
  // empty. The rings are read only where written.
  for (uint32_t s = 0; s < index::slot_count; s++) x.newest[s] = 0u - window - 1;
}

template <uint32_t n, uint32_t window>
void start_index(short_window_index<n, window>& x, uint32_t size) {
  start_index(x, size, random_hash_keys());
}

// Enters position q, the newest, and returns the oldest position of its key
// in [q - window, q), or no_position.
template <uint32_t n, uint32_t window>
inline uint32_t enter(short_window_index<n, window>& x, const uint8_t* in, uint32_t q) {
  using index = short_window_index<n, window>;
  const uint8_t* key = in + q;
  const uint32_t s = uint32_t(key_hash<n>(key, x.keys) >> (64 - index::slot_bits));
  uint32_t c = x.newest[s];
  x.newest[s] = q;
  x.before[q & index::ring_mask] = c;
  uint32_t f = q;
  // Positions compare by their distance back from q, so that the start of
  // the input needs no case of its own.
  if (q - c <= window) {
    while (!same_key<n>(in + c, key)) {
      c = x.before[c & index::ring_mask];
      if (q - c > window) {
        x.oldest[q & index::ring_mask] = q;
        return no_position;
      }
    }
    // c is the key's newest position: q comes next after it.
    f = x.oldest[c & index::ring_mask];
    x.next[c & index::ring_mask] = q;
    while (q - f > window) f = x.next[f & index::ring_mask];
  }
  x.oldest[q & index::ring_mask] = f;
  return f == q ? no_position : f;
}

// The smallest p with i - window <= p <= i - n whose n bytes equal those at
// i, or no_position. Calls come with i that never decreases; the positions
// passed over since the last call (those a match covered) enter first.
template <uint32_t n, uint32_t window>
inline uint32_t oldest_occurrence(short_window_index<n, window>& x, const uint8_t* in, uint32_t i) {
  // Too near the end for a key: no later probe can have a match either.
  if (i >= x.limit) return no_position;
  for (uint32_t q = x.entered; q < i; q++) enter(x, in, q);
  x.entered = i + 1;
  const uint32_t p = enter(x, in, i);
  // The oldest position, when it is less than n bytes back, would overlap
  // the needle, and so would every other position of the key.
  return p != no_position && p + n <= i ? p : no_position;
}

}  // namespace tolvarine
