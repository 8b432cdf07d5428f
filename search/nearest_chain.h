// Nearest chain: an occurrence in the window of the n bytes at the encoder's
// position, the nearest one that is not too near, found by walking a hash
// chain from its newest position.
//
// Every token of these formats has a size that does not depend on its
// distance, and the greedy parse moves on by the match's length whichever
// occurrence it takes, so any occurrence in the window gives the stream the
// same token kinds and lengths as the oldest one does: the same size. The
// newest is found at the head of a chain, with no bookkeeping of the oldest.
//
// A table holds the newest position of each hash and each position the
// distance back to the one before it of the same hash. A probe enters its
// own position as it looks, with one hash for both (against a probe and an
// entry of their own, the seven-bit format's nearest level measured 1.3
// times as fast), and walks the chain until its own key at a distance a
// match may have, or the window's end. Universal hashing (keys.h) keeps
// chains of other keys short whatever the input.
//
// Matches closer than a floor of 128 bytes (64 in the seven-bit format's
// short window) slow decoders down: they copy in short, overlapping steps,
// or read bytes they have just written before the stores are done (on runs
// of one byte, pp decoded a quarter slower at 32 bytes back than at 64; on
// text and binaries the nearest occurrences at a floor of 64 decoded up to
// a third slower than at 128). Where the nearest occurrence is closer, the
// same key at a multiple of its distance past the floor (the next period
// of a run or a repeated line) is tried, then a few more of its chain.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "search/keys.h"

namespace tolvarine {

// Matches nearer than this slow decoders down (see above).
constexpr uint32_t distance_floor(uint32_t window) { return window > 4096 ? 128 : 64; }

template <uint32_t n, uint32_t window, uint32_t slot_bits, uint32_t most_bits,
          bool fetch = (window >= 4096 && n != 8)>
struct nearest_chain {
  static constexpr uint32_t needle_length = n;
  static constexpr uint32_t ring_mask = (1u << bits_above(window)) - 1;
  static constexpr uint32_t floor = distance_floor(window);
  // The input size from which the slots grow past 2^slot_bits (start_index).
  static constexpr uint32_t grows_from = 1u << (slot_bits - 2);
  // Where the tables outgrow the nearest caches, each position's slot is
  // found 16 positions ahead and fetched early: the plus-plus format's two
  // tables always (1.06 times as fast on 1 MiB blocks), the base format's
  // one once it has grown (1.04 times on 1 MiB blocks; on 64 KiB ones with
  // a quarter of the slots, it lost: 0.97).
  static_assert(window < 0x10000, "distances in the window fit in 16 bits");

  uint32_t limit;    // positions below it have n input bytes from them on
  uint32_t entered;  // positions below it have entered
  uint32_t shift;    // 64 less the bits of a slot's number
  hash_keys keys;
  uint32_t ahead[16];                // slots of the 16 positions from the next on, if fetched ahead
  uint32_t newest[1u << most_bits];  // position of each hash
  uint16_t back[ring_mask + 1];      // distance to the position before, of the same hash; 0: none
};

template <uint32_t n, uint32_t window, uint32_t slot_bits, uint32_t most_bits, bool fetch>
inline uint32_t slot_of(const nearest_chain<n, window, slot_bits, most_bits, fetch>& x,
                        const uint8_t* p) {
  return uint32_t(key_hash<n>(p, x.keys) >> x.shift);
}

// Starts a chain for the size bytes at in whose first position to enter is
// from.
template <uint32_t n, uint32_t window, uint32_t slot_bits, uint32_t most_bits, bool fetch>
void start_index(nearest_chain<n, window, slot_bits, most_bits, fetch>& x, const uint8_t* in,
                 uint32_t size, const hash_keys& keys, uint32_t from = 0) {
  x.limit = size >= n ? size - n + 1 : 0;
  x.entered = from;
  x.keys = keys;
  // Slots that hold another key cost a walk of its chain at a probe that
  // finds nothing, most probes on text, and a walk costs more than filling
  // and fetching many more slots than the window has keys: an input's
  // slots grow to as many as eight a byte, at most 2^most_bits. Measured against a quarter as
  // many, on text of 100 to 500 KB the base format's nearest level was 1.2
  // to 1.3 times as fast, the plus-plus format's 1.25 (1.2 to 1.4 on files
  // of 4 to 40 KB); 1 MiB blocks had these slots already.
  uint32_t bits = slot_bits_for(size, window, slot_bits);
  while (bits < most_bits && (uint64_t(1) << bits) <= uint64_t(size) * 4) bits++;
  static_assert(slot_bits >= 2, "the slots grow from an input of 2^(slot_bits - 2) bytes");
  x.shift = 64 - bits;
  for (uint32_t q = from; fetch && q < from + 16 && q < x.limit; q++) {
    x.ahead[q & 15] = slot_of(x, in + q);
  }
  // A position more than a window before the first: every slot starts empty.
  std::memset(x.newest, far_before_byte, sizeof x.newest[0] << bits);
}

// The slot of position q, the next to enter or probe; with the slot 16
// positions on fetched.
template <uint32_t n, uint32_t window, uint32_t slot_bits, uint32_t most_bits, bool fetch>
inline uint32_t next_slot(nearest_chain<n, window, slot_bits, most_bits, fetch>& x,
                          const uint8_t* in, uint32_t q) {
  if constexpr (!fetch) return slot_of(x, in + q);
  const uint32_t s = x.ahead[q & 15];
  if (q + 16 < x.limit) {
    const uint32_t later = slot_of(x, in + q + 16);
    x.ahead[q & 15] = later;
    __builtin_prefetch(&x.newest[later]);
  }
  return s;
}

template <uint32_t n, uint32_t window, uint32_t slot_bits, uint32_t most_bits, bool fetch>
inline void enter(nearest_chain<n, window, slot_bits, most_bits, fetch>& x, const uint8_t* in,
                  uint32_t q) {
  const uint32_t s = next_slot(x, in, q);
  const uint32_t d = q - x.newest[s];
  x.back[q & x.ring_mask] = static_cast<uint16_t>(d <= window ? d : 0);
  x.newest[s] = q;
}

// Enters the positions before i in two chains over one input, in one loop
// where both have them to enter, so that each step works on two chains
// that do not wait on each other (measured: pp's nearest level 1.07 times as
// fast as entering each chain in its own probe). Each chain takes the same
// positions in the same order as its probes would enter them, so it finds
// the same; past a chain's limit, where it is probed no more, it takes none.
template <class A, class B>
inline void enter_both(A& a, B& b, const uint8_t* in, uint32_t i) {
  // Right after a probe that found nothing, as most are on data that does
  // not compress, there is nothing to enter (and what there may be, each
  // chain's probe enters itself).
  if (a.entered == i) return;
  uint32_t qa = a.entered, qb = b.entered;
  const uint32_t ea = std::min(i, a.limit), eb = std::min(i, b.limit);
  // The one behind catches up first (the short chain, after a long match).
  for (; qa < std::min(qb, ea); qa++) enter(a, in, qa);
  for (; qb < std::min(qa, eb); qb++) enter(b, in, qb);
  if (qa == qb) {
    for (const uint32_t e = std::min(ea, eb); qa < e; qa++) {
      enter(a, in, qa);
      enter(b, in, qa);
    }
    qb = qa;
  }
  for (; qa < ea; qa++) enter(a, in, qa);
  for (; qb < eb; qb++) enter(b, in, qb);
  a.entered = qa;
  b.entered = qb;
}

// For c, the nearest occurrence of the key at i, nearer than the floor: the
// same key a period back past the floor (a run or a repeated line), else
// the next few of the key's chain, else c.
template <uint32_t n, uint32_t window, uint32_t slot_bits, uint32_t most_bits, bool fetch>
inline uint32_t past_floor(const nearest_chain<n, window, slot_bits, most_bits, fetch>& x,
                           const uint8_t* in, uint32_t i, uint32_t c) {
  const uint8_t* key = in + i;
  const uint32_t d = i - c;
  const uint32_t period = (x.floor + d - 1) / d * d;
  if (period <= window && period <= i && same_key<n>(in + i - period, key)) return i - period;
  // Only the key's own positions count: others that share its hash, which
  // the random hash picks, must not change what is found.
  uint32_t p = c;
  for (int seen = 0; seen < 4;) {
    const uint32_t b = x.back[p & x.ring_mask];
    if (b == 0 || i - (p - b) > window) break;
    p -= b;
    if (!same_key<n>(in + p, key)) continue;
    if (i - p >= x.floor) return p;
    seen++;
  }
  return c;
}

// A p with i - window <= p <= i - n whose n bytes equal those at i, or
// no_position: the nearest, or where that is nearer than the floor, one
// past it that past_floor finds. Calls come with i that never decreases.
// Position i enters with its own probe, one hash for both: the positions
// of its chain nearer than a key's length, which would overlap it, are
// passed over.
template <uint32_t n, uint32_t window, uint32_t slot_bits, uint32_t most_bits, bool fetch>
inline uint32_t nearest_occurrence(nearest_chain<n, window, slot_bits, most_bits, fetch>& x,
                                   const uint8_t* in, uint32_t i) {
  if (i >= x.limit) return no_position;
  for (uint32_t q = x.entered; q < i; q++) enter(x, in, q);
  const uint8_t* key = in + i;
  const uint32_t s = next_slot(x, in, i);
  uint32_t c = x.newest[s];
  uint32_t d = i - c;
  x.back[i & x.ring_mask] = static_cast<uint16_t>(d <= window ? d : 0);
  x.newest[s] = i;
  x.entered = i + 1;
  if constexpr (window >= 4096 && n == 8) {
    // The base format's probes mostly find no position of their hash in
    // the window, which a branch foresees, ahead of the key's test
    // (measured: 1.02 times as fast as the screen below, 1.03 to 1.10 on
    // binaries and small files; pp7 0.89 so).
    if (d > window) return no_position;
    if (d >= n && same_key<n>(in + c, key)) return d >= x.floor ? c : past_floor(x, in, i, c);
  } else {
    // The head is screened without a branch (in the window, and the same
    // key): most probes end there, one way or the other, and two branches
    // that go either way cost more than the loads.
    const bool in_window = d - n <= window - n;
    if (in_window & same_key<n>(in + (in_window ? c : i), key)) {
      return d >= x.floor ? c : past_floor(x, in, i, c);
    }
    if (d > window) return no_position;
  }
  // Another key of the same hash, or a position too near: the chain goes on.
  for (;;) {
    const uint32_t b = x.back[c & x.ring_mask];
    if (b == 0) return no_position;
    c -= b;
    d = i - c;
    if (d > window) return no_position;
    if (d >= n && same_key<n>(in + c, key)) return d >= x.floor ? c : past_floor(x, in, i, c);
  }
}

}  // namespace tolvarine
