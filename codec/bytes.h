// The block copies of the decoders and of the encoders' literal runs, and
// the fast loop that the three decoders share.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/full_runs.h"
#include "search/unaligned.h"
#include "tolvarine.h"

namespace tolvarine {

// One 16-byte move: all of the source is read before any byte is written.
inline void copy16(uint8_t* dst, const uint8_t* src) {
  uint8_t block[16];
  std::memcpy(block, src, 16);
  std::memcpy(dst, block, 16);
}

// The decoders' fast loops go by units: a literal run, if one comes first,
// and the match after it. The encoder ends a run only at a match or at 127
// bytes, so the test after a run nearly always finds a match and predicts
// well: a unit costs one hard-to-predict branch, where a token each would
// cost two.
//
// Stream bytes from a unit on, and output bytes from its position on, that
// hold a unit of any format with its block copies: a run header and 127
// literals are read and written as 144 bytes, and the match ends within
// them. While both buffers have this much room, a decoder need not check the
// stream length or the capacity.
constexpr uint32_t fast_room = 1 + longest_literal_run + 32;

// Copies a literal run of n bytes (at most 127) as 16-byte blocks, the first
// `first` bytes (16 or 32) without a test, since most runs are short. Where
// runs are often longer than 16 and seldom longer than 32, as in the base
// format's streams of text, 32 spares a branch that a file decoded once
// mispredicts. It reads and writes up to first - 1 bytes past n (first for
// n = 0), and never more than 31; callers keep that much room behind both
// buffers.
template <uint32_t first = 16>
inline void copy_blocks(uint8_t* dst, const uint8_t* src, uint32_t n) {
  static_assert(first == 16 || first == 32, "one or two blocks before the loop");
  copy16(dst, src);
  if (first == 32) copy16(dst + 16, src + 16);
  for (uint32_t k = first; k < n; k += 32) {
    copy16(dst + k, src + k);
    copy16(dst + k + 16, src + k + 16);
  }
}

// Copies the literal run of n bytes whose header is at i, in the fast loops,
// and moves i and o past it. A run of 127 goes out of line with the runs of
// 127 after it: such runs come in chains, from data that does not compress.
template <uint32_t first = 16>
inline void copy_run(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity, uint32_t& i,
                     uint32_t& o, uint32_t n) {
  if (n != longest_literal_run) {
    copy_blocks<first>(out + o, in + i + 1, n);
    o += n;
    i += 1 + n;
    return;
  }
  const position after = copy_full_runs(in, size, out, capacity, {i, o});
  i = after.i;
  o = after.o;
}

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
// distance until the output holds a window (near), and from there on does
// without (far). False at the first bad token, as the checking loop.
template <fast_unit_fn near, fast_unit_fn far, decode_rest_fn rest>
inline bool decode_from(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                        position& at, uint32_t window) {
  // The loops work on copies: a position the caller can see could be
  // changed by any byte the loops store, as far as the compiler knows, and
  // would be reloaded after each one.
  uint32_t i = at.i;
  uint32_t o = at.o;
  const bool fine = fast_loop<near>(in, size, out, capacity, i, o, window) &&
                    fast_loop<far>(in, size, out, capacity, i, o);
  at = {i, o};
  return fine && rest(in, size, out, capacity, at);
}

// A whole stream's decoder. A capacity past what the formats allow counts
// as that.
template <fast_unit_fn near, fast_unit_fn far, decode_rest_fn rest>
inline uint32_t decode(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                       uint32_t window) {
  if (capacity > decoded_capacity) capacity = decoded_capacity;
  position at = {0, 0};
  if (!decode_from<near, far, rest>(in, size, out, capacity, at, window)) return malformed_at(at.i);
  return at.o;
}

}  // namespace tolvarine
