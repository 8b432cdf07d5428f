// The fast loop and the checking loop that every decoder is made of. A
// format gives its unit of the fast loop and its checking loop; these run
// them. The fast loop checks only what can fail while both buffers have room
// for two units; the checking loop finishes near the ends, token by token.
#pragma once

#include <cstdint>

#include "codec/block_copies.h"
#include "codec/core.h"

namespace tolvarine {

constexpr uint32_t no_stop = 0xFFFFFFFFu;

// One unit of a format's fast loop: moves i and o past it, or returns false
// for a match the format forbids, with i at that match.
using fast_unit_fn = bool (*)(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                              uint32_t& i, uint32_t& o);

// Runs a format's fast loop: its unit while two units fit in both buffers
// (the stream's size bytes, the output's capacity), where the stream and
// capacity checks cannot fail and a unit checks only its distance, and
// until the output reaches o_stop. Two units a pass let the compiler overlap
// their work; the last positions a pass may start from are worked out once.
// The unit is a template argument so that it is inlined. False with i at a
// match the format forbids.
template <fast_unit_fn unit>
inline bool fast_loop(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                      uint32_t& i, uint32_t& o, uint32_t o_stop = no_stop) {
  if (size >= 2 * fast_room && capacity >= 2 * fast_room) {
    const uint32_t i_last = size - 2 * fast_room;
    const uint32_t o_room = capacity - 2 * fast_room;
    const uint32_t o_last = o_room < o_stop - 1 ? o_room : o_stop - 1;
    while (i <= i_last && o <= o_last) {
      if (!unit(in, size, out, capacity, i, o)) return false;
      if (!unit(in, size, out, capacity, i, o)) return false;
    }
  }
  return true;
}

// A checking loop's stop at a bad token.
inline bool stopped(position& at, uint32_t i, uint32_t o) {
  at = {i, o};
  return false;
}

// A format's checking loop, from at to the end of the stream: true there,
// false at the first bad token, with at.i at it and at.o where its output
// would have gone.
using decode_rest_fn = bool (*)(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                                position& at);

// A format's decoder from at, where the output before at.o is the output of
// the stream so far or its last window at least: its fast loop while the
// buffers have room, then its checking loop. The fast loop checks each
// distance until the output holds a window (near_unit), and from there on does
// without (far_unit). False at the first bad token, as the checking loop.
template <fast_unit_fn near_unit, fast_unit_fn far_unit, decode_rest_fn rest>
inline bool decode_from(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                        position& at, uint32_t window) {
  // The loops work on copies: a position the caller can see could be
  // changed by any byte the loops store, as far as the compiler knows, and
  // would be reloaded after each one.
  uint32_t i = at.i;
  uint32_t o = at.o;
  const bool fine = fast_loop<near_unit>(in, size, out, capacity, i, o, window) &&
                    fast_loop<far_unit>(in, size, out, capacity, i, o);
  at = {i, o};
  return fine && rest(in, size, out, capacity, at);
}

// A whole stream's decoder. A capacity past what the formats allow counts
// as that.
template <fast_unit_fn near_unit, fast_unit_fn far_unit, decode_rest_fn rest>
inline uint32_t decode(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                       uint32_t window) {
  if (capacity > decoded_capacity) capacity = decoded_capacity;
  position at = {0, 0};
  if (!decode_from<near_unit, far_unit, rest>(in, size, out, capacity, at, window))
    return malformed_at(at.i);
  return at.o;
}

}  // namespace tolvarine
