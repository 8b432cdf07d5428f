// Chain index: the oldest position in the window at which the n bytes at the
// encoder's position occur, the same answer as a scan of the window, found in
// a few steps.
//
// A table of many more slots than the window has keys holds the newest
// position of each hash, and each position links to the one before it of the
// same hash. A probe walks that chain from the newest position until it meets
// its own key or leaves the window. The table is large enough that most
// probes find an empty slot or their own key at once; a chain is never longer
// than the window, whatever the input.
//
// Each position also carries the oldest position of its key in the window
// that ends at it, and a link to its key's next position. A new position takes
// the oldest from its key's newest position and follows the links past those
// that have since left the window. So nothing is ever taken out: what lies
// before the window is never looked at again, and entering a position costs
// no more than a probe. The oldest and the link to the next share one ring:
// a position carries the oldest only while it is its key's newest, and it is
// read for the last time just when the next position arrives, which writes
// the link in its place. The links are read at positions up to two windows
// back (the oldest carried by a position still in the window), so their ring
// is larger than twice the window.
//
// The rings of a wide window hold distances back or on, which the window
// bounds to 16 bits, to halve them; those of a short window hold whole
// positions, which take fewer steps to use. The slots hold whole positions,
// or in a swept index, for a format that keeps two indices in the room of
// one, positions modulo 2^16: a sweep every 16,384 positions marks each slot
// whose position has left the window as just out of it, so that no slot is
// more than 2^16 positions old and its age modulo 2^16 is its age. (A slot
// that were not swept could not give a wrong answer, only a longer walk: the
// position its stale value seems to name holds a key of another hash, since
// any later position of its own hash would have replaced the value.)
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "search/keys.h"

namespace tolvarine {

template <uint32_t n, uint32_t window, uint32_t slot_bits, bool swept = false>
struct chain_index {
  static constexpr uint32_t needle_length = n;
  static constexpr uint32_t slot_count = 1u << slot_bits;
  static constexpr uint32_t near_mask = (1u << bits_above(window)) - 1;
  static constexpr uint32_t far_mask = (1u << bits_above(2 * window)) - 1;
  static constexpr bool whole = window < 4096;         // whole positions in the rings
  static constexpr bool kept_ahead = !whole && n > 8;  // slots found 16 positions ahead
  using link = std::conditional_t<whole, uint32_t, uint16_t>;
  using slot = std::conditional_t<swept, uint16_t, uint32_t>;
  static constexpr uint32_t none_before = 0xFFFF;  // more than a window back
  static constexpr uint32_t sweep_period = 1u << 14;
  static_assert(window < none_before, "distances in the window fit in 16 bits");
  static_assert(!swept || (!whole && window + sweep_period < 0x10000),
                "a swept index is of a wide window, and its slots stay under 2^16 old");

  uint32_t limit;    // positions below it have n input bytes from them on
  uint32_t entered;  // positions below it have entered
  uint32_t shift;    // 64 less the bits of a slot's number
  hash_keys keys;
  uint32_t ahead[16];          // slots of the 16 positions from this one on, if kept
  slot newest[slot_count];     // position of each hash
  link before[near_mask + 1];  // the position before, of the same hash
  link links[far_mask + 1];    // the key's oldest, then its next position
};

// The slot that the key at p hashes to.
template <uint32_t n, uint32_t window, uint32_t slot_bits, bool swept>
inline uint32_t slot_of(const chain_index<n, window, slot_bits, swept>& x, const uint8_t* p) {
  return uint32_t(key_hash<n>(p, x.keys) >> x.shift);
}

// Starts an index for the size bytes at in, with the hash that keys picks,
// whose first position to enter is from: an index started a window before a
// position answers there as one started at 0 does, since each answer lies in
// the window.
template <uint32_t n, uint32_t window, uint32_t slot_bits, bool swept>
void start_index(chain_index<n, window, slot_bits, swept>& x, const uint8_t* in, uint32_t size,
                 const hash_keys& keys, uint32_t from = 0) {
  using index = chain_index<n, window, slot_bits, swept>;
  x.limit = size >= n ? size - n + 1 : 0;
  x.entered = from;
  x.keys = keys;
  const uint32_t bits = slot_bits_for(size, window, slot_bits);
  x.shift = 64 - bits;
  for (uint32_t q = from; index::kept_ahead && q < from + 16 && q < x.limit; q++) {
    x.ahead[q & 15] = slot_of(x, in + q);
  }
  // A position more than a window before the first one entered: every slot
  // starts empty. The rings are read only where written. The table is filled
  // by copies that double, which cost as little as a fill and spare the
  // fuzzers' instrumentation a count of every slot of every chunk's index.
  const uint32_t count = 1u << bits;
  const uint32_t first = count < 64 ? count : 64;
  std::fill(x.newest, x.newest + first, static_cast<typename index::slot>(from - window - 1));
  for (uint32_t filled = first; filled < count; filled *= 2) {
    std::memcpy(x.newest + filled, x.newest, filled * sizeof x.newest[0]);
  }
}

// Marks the slots of a swept index whose position has left the window as
// just out of it.
template <uint32_t n, uint32_t window, uint32_t slot_bits, bool swept>
__attribute__((noinline)) void sweep(chain_index<n, window, slot_bits, swept>& x, uint32_t q) {
  const uint16_t gone = static_cast<uint16_t>(q - window - 1);
  const uint32_t count = 1u << (64 - x.shift);
  for (uint32_t k = 0; k < count; k++) {
    const uint16_t age = static_cast<uint16_t>(q - x.newest[k]);
    x.newest[k] = age > window ? gone : x.newest[k];
  }
}

// Enters position q, the newest, and returns the oldest position of its key
// in [q - window, q), or no_position.
template <uint32_t n, uint32_t window, uint32_t slot_bits, bool swept>
inline uint32_t enter(chain_index<n, window, slot_bits, swept>& x, const uint8_t* in, uint32_t q) {
  using index = chain_index<n, window, slot_bits, swept>;
  using link = typename index::link;
  if constexpr (swept) {
    if ((q & (index::sweep_period - 1)) == 0) sweep(x, q);
  }
  // The slots of a wide window are too many for the nearest cache: the slot
  // of the position 16 on is fetched ahead, while this one is worked on. A
  // 16-byte key's hash costs more than keeping it, so it is kept until its
  // position comes.
  const uint8_t* key = in + q;
  uint32_t s;
  if constexpr (index::kept_ahead) {
    s = x.ahead[q & 15];
  } else {
    s = slot_of(x, key);
  }
  if (!index::whole && q + 16 < x.limit) {
    const uint32_t later = slot_of(x, key + 16);
    if constexpr (index::kept_ahead) x.ahead[q & 15] = later;
    __builtin_prefetch(&x.newest[later]);
  }
  // Positions compare by their distance back from q, so that the start of
  // the input needs no case of its own.
  uint32_t c = x.newest[s];
  if constexpr (swept) c = q - static_cast<uint16_t>(q - c);
  x.newest[s] = static_cast<typename index::slot>(q);
  const uint32_t back = q - c;
  if (index::whole) {
    x.before[q & index::near_mask] = static_cast<link>(c);
  } else {
    x.before[q & index::near_mask] = static_cast<link>(back <= window ? back : index::none_before);
  }
  uint32_t f = q;
  if (back <= window) {
    // The slot's own position is tried before the walk, on its own: so laid
    // out, the short window's index measured an eighth faster.
    if (!same_key<n>(in + c, key)) {
      do {
        const uint32_t b = x.before[c & index::near_mask];
        c = index::whole ? b : c - b;
        if (q - c > window) {
          x.links[q & index::far_mask] = static_cast<link>(index::whole ? q : 0);
          return no_position;
        }
      } while (!same_key<n>(in + c, key));
    }
    // c is the key's newest position: q comes next after it.
    const uint32_t o = x.links[c & index::far_mask];
    f = index::whole ? o : c - o;
    x.links[c & index::far_mask] = static_cast<link>(index::whole ? q : q - c);
    // In a wide window the first step past a position that has left it
    // takes no branch: in repetitive data whether one is due is as good as
    // random.
    if (!index::whole) {
      const uint32_t due = 0u - uint32_t(q - f > window);
      f += x.links[f & index::far_mask] & due;
    }
    while (q - f > window) {
      const uint32_t m = x.links[f & index::far_mask];
      f = index::whole ? m : f + m;
    }
  }
  x.links[q & index::far_mask] = static_cast<link>(index::whole ? f : q - f);
  return f == q ? no_position : f;
}

// The smallest p with i - window <= p <= i - n whose n bytes equal those at
// i, or no_position. Calls come with i that never decreases; the positions
// passed over since the last call (those a match covered) enter first.
template <uint32_t n, uint32_t window, uint32_t slot_bits, bool swept>
inline uint32_t oldest_occurrence(chain_index<n, window, slot_bits, swept>& x, const uint8_t* in,
                                  uint32_t i) {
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

namespace tolvarine {

// An index over input that arrives in pieces: limit is where the bytes in
// hand end, less the key's length, and it only grows. A position entered
// while the 16 after it were not all in hand found no slot for the one 16
// on; the slots ahead of the next position are found again here, so that
// the index goes on as one started over the whole input.
template <uint32_t n, uint32_t window, uint32_t slot_bits, bool swept>
void extend_index(chain_index<n, window, slot_bits, swept>& x, const uint8_t* in, uint32_t limit) {
  using index = chain_index<n, window, slot_bits, swept>;
  x.limit = limit;
  for (uint32_t q = x.entered; index::kept_ahead && q < x.entered + 16 && q < limit; q++) {
    x.ahead[q & 15] = slot_of(x, in + q);
  }
}

// Enters the positions from the next one to enter up to q, as the probe at
// q would, where their keys are in hand: before the oldest bytes are
// dropped, an index that probes skipped (the plus-plus format's short keys,
// behind long matches) catches up on those it still has to enter.
template <uint32_t n, uint32_t window, uint32_t slot_bits, bool swept>
void enter_up_to(chain_index<n, window, slot_bits, swept>& x, const uint8_t* in, uint32_t q) {
  const uint32_t end = q < x.limit ? q : x.limit;
  for (; x.entered < end; x.entered++) enter(x, in, x.entered);
}

// Positions of a streaming index are offsets into a buffer from which the
// oldest bytes are dropped now and then: moves every position back by
// shift, a multiple of 2^16, at q, the next position to enter. The rings
// keep their places, since their sizes divide the shift; distances do not
// change, and a swept slot holds its position modulo 2^16. A whole slot
// older than the window is set to just out of it, so that no slot grows so
// old that its age could wrap.
template <uint32_t n, uint32_t window, uint32_t slot_bits, bool swept>
void rebase_index(chain_index<n, window, slot_bits, swept>& x, uint32_t q, uint32_t shift) {
  using index = chain_index<n, window, slot_bits, swept>;
  static_assert(index::far_mask < 0x10000 && index::near_mask < 0x10000,
                "the rings keep their places under a shift of 2^16");
  if constexpr (!swept) {
    const uint32_t gone = q - window - 1 - shift;
    const uint32_t count = 1u << (64 - x.shift);
    for (uint32_t k = 0; k < count; k++) {
      const uint32_t c = x.newest[k];
      x.newest[k] = q - c > window ? gone : c - shift;
    }
  }
  if constexpr (index::whole) {
    for (auto& v : x.before) v -= shift;
    for (auto& v : x.links) v -= shift;
  }
  x.limit -= shift;
  x.entered -= shift;
}

}  // namespace tolvarine
