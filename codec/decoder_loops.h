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

// A format's scan of in[from, to) for a position where a token could be bad
// although the output holds a window: the first, or to. Reads in[to].
using risk_fn = uint32_t (*)(const uint8_t* in, uint32_t from, uint32_t to);

// For formats where only a token cut by the end of the stream can be bad
// once the output holds a window.
inline uint32_t no_risk(const uint8_t*, uint32_t, uint32_t to) { return to; }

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

// How far ahead the scan for risks looks at a time, so that the stream is
// still in the first-level cache when it is decoded.
constexpr uint32_t scan_reach = 1u << 16;

// Stream bytes past a risk that the checked units go on through.
constexpr uint32_t checked_reach = 2048;

// The widest window of the formats, and the room past it that the block
// loop needs to reach it: it stops at a pass's start past the window, two
// units on, with its blocks' reach and its room for two units behind.
constexpr uint32_t largest_window = 16391;
constexpr uint32_t first_window_slack = 4 * fast_room + block_reach;

// Whether one of a stream's first four tokens is a full run.
template <uint32_t (*token_length)(uint32_t)>
inline bool full_run_among_first(const uint8_t* in, uint32_t size) {
  uint32_t i = 0;
  for (int k = 0; k < 4 && i < size; k++) {
    const uint32_t n = token_length(in[i]);
    if (n == 1 + longest_literal_run) return true;
    i += n;
  }
  return false;
}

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

// A format's decoder from at, where the output before at.o is the output of
// the stream so far or its last window at least. While the output holds
// less than a window any match could reach before it: the checked units
// with the window's checks run there. From there the block units run over
// stretches where no token can be bad, found by the format's scan for risks,
// and the checked units through each risk, to the end of the fast loop's
// room; the checking loop finishes. False at the first bad token, as the
// checking loop. Nothing is written from where the output stops on.
template <fast_unit_fn block_unit, fast_unit_fn early_block_unit, fast_unit_fn near_unit,
          fast_unit_fn checked_unit, decode_rest_fn rest, risk_fn risk,
          uint32_t (*token_length)(uint32_t)>
inline bool decode_from(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                        position& at, uint32_t window) {
  // The loops work on copies: a position the caller can see could be
  // changed by any byte the loops store, as far as the compiler knows, and
  // would be reloaded after each one.
  uint32_t i = at.i;
  uint32_t o = at.o;
  bool fine = true;
  // A stream's first window decodes at the block units' speed into room of
  // the decoder's own, where their reach harms nothing, and the good output
  // is copied out; but not where one of its first tokens is a full run, as
  // in data that does not compress, whose chains the checked units copy as
  // fast and whose copy would cost as much again.
  if (o == 0 && window <= largest_window && !full_run_among_first<token_length>(in, size)) {
    uint8_t first[largest_window + first_window_slack];
    fine = fast_loop<early_block_unit>(
        in, size, first, capacity < sizeof first ? capacity : sizeof first, i, o, window);
    copy_bytes(out, first, o);
  }
  fine = fine && fast_loop<near_unit>(in, size, out, capacity, i, o, window);
  if (fine && o >= window) {
    // A token from here on may be cut by the end of the stream.
    const uint32_t end_risk = size > longest_literal_run ? size - longest_literal_run : 0;
    const uint32_t block_capacity = capacity > room_reach ? capacity - room_reach : 0;
    uint32_t scanned = i;  // no risk from i up to here
    while (fine && scanned < end_risk) {
      const uint32_t ahead = end_risk - scanned > scan_reach ? scanned + scan_reach : end_risk;
      const uint32_t r = risk(in, scanned, ahead);
      const int64_t last = last_pass_start(in, i, r);
      if (last >= i) {
        fine = fast_loop<block_unit>(in, uint32_t(last) + 2 * fast_room, out, block_capacity, i, o);
        if (!fine) break;
      }
      // A scan that finds nothing ends the stretch as a risk would, with
      // nothing to check.
      if (r == ahead) {
        if (r == end_risk) break;
        scanned = r;
        continue;
      }
      // Through the token that may start at r and a little further, since
      // risks come in clusters, and on from the first unit past that.
      const uint32_t past =
          size - r > checked_reach + 2 * fast_room ? r + checked_reach + 2 * fast_room : size;
      fine = fast_loop<checked_unit>(in, past, out, capacity, i, o);
      if (i < r + checked_reach) break;  // at the end of the output's room
      scanned = i;
    }
    fine = fine && fast_loop<checked_unit>(in, size, out, capacity, i, o);
  }
  at = {i, o};
  return fine && rest(in, size, out, capacity, at, to_the_end);
}

// A whole stream's decoder. A capacity past what the formats allow counts
// as that.
template <fast_unit_fn block_unit, fast_unit_fn early_block_unit, fast_unit_fn near_unit,
          fast_unit_fn checked_unit, decode_rest_fn rest, risk_fn risk,
          uint32_t (*token_length)(uint32_t)>
inline uint32_t decode(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                       uint32_t window) {
  if (capacity > decoded_capacity) capacity = decoded_capacity;
  position at = {0, 0};
  if (!decode_from<block_unit, early_block_unit, near_unit, checked_unit, rest, risk, token_length>(
          in, size, out, capacity, at, window))
    return malformed_at(at.i);
  return at.o;
}

}  // namespace tolvarine
