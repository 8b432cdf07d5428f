// The block copies of the decoders and of the encoders' literal runs. They
// move 16 bytes at a time and so reach past the bytes they copy: each says
// how far, and its callers keep that much room.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/core.h"
#include "codec/full_runs.h"
#include "search/unaligned.h"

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

// Copies a literal run of n bytes (at most 126) that a match of `cover`
// bytes (4 or 8) follows, writing no more than cover bytes past it, which the
// match then writes: the checked units' copy, which leaves nothing written
// past the output. A run of more than 16 is copied exactly, its last block
// laid over the end; a shorter one by two moves of 8 or of 4, the second
// laid where it reaches the run's end or over the first, so that no test
// tells the short lengths apart where a match of 8 covers them.
template <uint32_t cover>
inline void copy_covered(uint8_t* dst, const uint8_t* src, uint32_t n) {
  static_assert(cover == 4 || cover == 8, "a match's length");
  if (n > 16) {
    for (uint32_t k = 0; k + 16 < n; k += 16) copy16(dst + k, src + k);
    copy16(dst + n - 16, src + n - 16);
    return;
  }
  if (cover == 8 || n > 8) {
    const uint32_t second = n > 8 ? n - 8 : 0;
    store64(dst, load64(src));
    store64(dst + second, load64(src + second));
    return;
  }
  const uint32_t second = n > 4 ? n - 4 : 0;
  store32(dst, load32(src));
  store32(dst + second, load32(src + second));
}

// The checked units' run of n bytes (below 127) whose header is at i: copied
// with the cover of the match after it, or exactly where another run
// follows. Where that match is bad, what the cover wrote past the run lies
// in the room a failed decode leaves unspecified. Moves i and o past it.
template <uint32_t cover>
inline void checked_run(const uint8_t* in, uint8_t* out, uint32_t& i, uint32_t& o, uint32_t n,
                        bool match_next) {
  if (!match_next) {
    std::memcpy(out + o, in + i + 1, n);
  } else {
    copy_covered<cover>(out + o, in + i + 1, n);
  }
  o += n;
  i += 1 + n;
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

}  // namespace tolvarine
