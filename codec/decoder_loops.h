// The fast loop and the checking loop that every decoder is made of. A
// format gives its unit of the fast loop and its checking loop; these run
// them. The fast loop checks only what can fail while both buffers have room
// for two units; the checking loop finishes near the ends, token by token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/block_copies.h"
#include "codec/core.h"
#include "search/unaligned.h"

namespace tolvarine {

constexpr uint32_t no_stop = 0xFFFFFFFFu;

// Stream bytes a pass of two units may take past its start: a run of 127 or
// less and a match each, since a chain of full runs stops after one run
// past the bound it is given.
constexpr uint32_t pass_reach = 2 * (1 + longest_literal_run + 2);

// One unit of a format's fast loop: moves i and o past it, or returns false
// for a match the format forbids, with i at that match. A format has two
// kinds. Its block unit writes whole blocks, up to 32 bytes past its output,
// and checks nothing, for output that holds a window and tokens known to be
// good. Its checked unit, with or without the checks that matter before the
// output holds a window, writes nothing past its output and nothing for the
// bad match it stops at.
using fast_unit_fn = bool (*)(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                              uint32_t& i, uint32_t& o);

// Runs a format's fast loop: its unit while two units fit in both buffers
// (the stream's size bytes, the output's capacity), where the stream and
// capacity checks cannot fail, and until the output reaches o_stop. Two
// units a pass let the compiler overlap their work; the last positions a
// pass may start from are worked out once. The unit is a template argument
// so that it is inlined. False with i at a match the format forbids.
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

// Where a checking loop may stop short of the end of the stream: before the
// first token that starts at until.i or later, or once the output reaches
// until.o.
constexpr position to_the_end = {0xFFFFFFFFu, 0xFFFFFFFFu};

// A format's checking loop, from at to the end of the stream or until: true
// there, false at the first bad token, with at.i at it and at.o where its
// output would have gone. It writes the output exactly.
using decode_rest_fn = bool (*)(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                                position& at, position until);

// The block unit's copies write up to 32 bytes past its output, so that its
// loop must stop where the exact writes of the checked units and the
// checking loop will cover them before the output stops: where the good
// tokens that follow decode to 32 bytes at least before the first that
// could be bad, and before the room that the output's end leaves. Whole
// tokens decode to at least half as many bytes as they hold bytes other
// than zero, in every format: a run's header is zero only for an empty run,
// each literal is a byte, and a match decodes to more than twice its bytes.
constexpr uint32_t block_reach = 32;

// Output room kept behind the fast loop's bound: a pass ends at most 4 bytes
// short of it, and a token that does not fit what is left decodes to at most
// 127 bytes, so the output grows 32 bytes at least before it stops.
constexpr uint32_t room_reach = block_reach + longest_literal_run + 4;

// A caller's piece may be empty and its pointer null, which memcpy may not
// be given.
inline void copy_bytes(uint8_t* dst, const uint8_t* src, size_t n) {
  if (n != 0) std::memcpy(dst, src, n);
}

// The last stream position a fast pass may start from, for tokens that can
// be bad from r on: as far before r as leaves the bytes of 32 output bytes
// between the end of its pass and r. Below from if there is none.
inline int64_t last_pass_start(const uint8_t* in, uint32_t from, uint32_t r) {
  if (r <= from) return -1;
  uint32_t q = r;
  uint32_t nonzero = 0;
  // Eight bytes at a time: each byte's top bit marks it nonzero, with no
  // carry into the next, and a multiplication adds the marks.
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr uint64_t ones = 0x0101010101010101ull;
  while (q - from >= 8 && nonzero < 2 * block_reach) {
    q -= 8;
    const uint64_t x = load64(in + q);
    const uint64_t marks = (((x & low7) + low7) | x) & ~low7;
    nonzero += uint32_t(((marks >> 7) * ones) >> 56);
  }
  while (q > from && nonzero < 2 * block_reach) nonzero += in[--q] != 0;
  if (nonzero < 2 * block_reach) return -1;
  return int64_t(q) - pass_reach;
}

// The last few hundred bytes of a stream, after the block units (the checked
// units, then the checking loop), in a function of their own. Whether that
// or the same loops inline is faster depends on where the compiler then lays
// each loop, format by format: measured, plus-plus decodes faster with them
// apart, the base and seven-bit formats with them inline.
template <fast_unit_fn near_unit, fast_unit_fn checked_unit, decode_rest_fn rest>
[[gnu::noinline]] bool decode_last_apart(const uint8_t* in, uint32_t size, uint8_t* out,
                                         uint32_t capacity, position& at, uint32_t window) {
  uint32_t i = at.i;
  uint32_t o = at.o;
  const bool fine = fast_loop<near_unit>(in, size, out, capacity, i, o, window) &&
                    fast_loop<checked_unit>(in, size, out, capacity, i, o);
  at = {i, o};
  return fine && rest(in, size, out, capacity, at, to_the_end);
}

// A format's decoder from at, where the output before at.o is the output of
// the stream so far or its last window at least. The block units run in
// place over the stream up to where the tokens that follow decode to 32
// bytes at least, so that on a valid stream their reach lies inside the
// decoded output; while the output holds less than a window, the early
// ones, which refuse a match reaching before the output. A bad token stops
// them where it stands; what they wrote past it is inside the room, and
// what the room holds from that token's output on is unspecified, as it is
// for LZ4 and zlib. The checked units run on to the end of the fast loop's
// room, and the checking loop finishes. False at the first bad token, as
// the checking loop.
template <fast_unit_fn block_unit, fast_unit_fn early_block_unit, fast_unit_fn near_unit,
          fast_unit_fn checked_unit, decode_rest_fn rest, bool tail_apart>
inline bool decode_from(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                        position& at, uint32_t window) {
  // The loops work on copies: a position the caller can see could be
  // changed by any byte the loops store, as far as the compiler knows, and
  // would be reloaded after each one.
  uint32_t i = at.i;
  uint32_t o = at.o;
  // The block units stop where the stream's last 32 bytes of output at
  // least begin. Their loop reads no byte past the bound it is given, so no
  // token they take is cut; a bad one they do not see is a match reaching
  // before the output, which the early ones refuse, and nothing else past
  // the first window but the plus-plus close match, which its unit refuses.
  const uint32_t block_capacity = capacity > room_reach ? capacity - room_reach : 0;
  const int64_t last = last_pass_start(in, i, size);
  const uint64_t bound = uint64_t(last) + 2 * fast_room;
  const uint32_t block_size = last < int64_t(i) ? 0 : bound < size ? uint32_t(bound) : size;
  // Each loop stops where the next takes over: the early block units at the
  // first window's end, the block units at the bound, the checked ones, the
  // early first, near the stream's or the room's end.
  if constexpr (tail_apart) {
    const bool fine =
        fast_loop<early_block_unit>(in, block_size, out, block_capacity, i, o, window) &&
        fast_loop<block_unit>(in, block_size, out, block_capacity, i, o);
    at = {i, o};
    return fine &&
           decode_last_apart<near_unit, checked_unit, rest>(in, size, out, capacity, at, window);
  } else {
    const bool fine =
        fast_loop<early_block_unit>(in, block_size, out, block_capacity, i, o, window) &&
        fast_loop<block_unit>(in, block_size, out, block_capacity, i, o) &&
        fast_loop<near_unit>(in, size, out, capacity, i, o, window) &&
        fast_loop<checked_unit>(in, size, out, capacity, i, o);
    at = {i, o};
    return fine && rest(in, size, out, capacity, at, to_the_end);
  }
}

// A whole stream's decoder. A capacity past what the formats allow counts
// as that.
template <fast_unit_fn block_unit, fast_unit_fn early_block_unit, fast_unit_fn near_unit,
          fast_unit_fn checked_unit, decode_rest_fn rest, bool tail_apart>
inline uint32_t decode(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                       uint32_t window) {
  if (capacity > decoded_capacity) capacity = decoded_capacity;
  position at = {0, 0};
  if (!decode_from<block_unit, early_block_unit, near_unit, checked_unit, rest, tail_apart>(
          in, size, out, capacity, at, window))
    return malformed_at(at.i);
  return at.o;
}

}  // namespace tolvarine
