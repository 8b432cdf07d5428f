// Plus-plus format. Bit 0 of a token's first byte tells its kind: clear, the
// byte >> 1 counts the literal bytes that follow; set, the token is a 16-bit
// little-endian match word whose bit 1 selects a 4-byte (1) or 16-byte (0)
// match and whose bits 15..2 hold the distance minus 4. The encoder tries the
// 16-byte needle over the whole window first and the 4-byte one only after it.
#include "codec/format_pp.h"

#include <cstring>

#include "codec/codec_impl.h"
#include "codec/decoder_loops.h"

namespace tolvarine::pp {

namespace {

// The block unit (see fast_unit_fn and fast_room). False for a long match
// closer than its length, with i at that match, which the one test finds
// at the cost of a predicted branch. early: the output may not hold a
// window yet, and a match reaching before it is bad.
template <bool early>
inline bool block_unit(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                       uint32_t& i, uint32_t& o) {
  uint32_t w = load16le(in + i);
  if (!(w & 1)) {
    const uint32_t n = (w & 0xFF) >> 1;
    copy_run(in, size, out, capacity, i, o, n);
    w = load16le(in + i);
    if (!(w & 1)) return true;
  }
  const uint32_t back = w >> 2;  // the distance less its bias
  // The 12 bytes a long match adds to a short one: (w & 2) - 2 is all ones
  // when bit 1 is clear. No branch, since files that mix the two lengths
  // would mispredict one, at some cost to text.
  const uint32_t extra = ((w & 2) - 2) & (long_length - short_length);
  // A long match closer than its length fails back < extra, since the bias
  // is the short length.
  static_assert(distance_bias == short_length, "the length check below");
  // Once the output holds a window, no distance reaches before it.
  if ((early && back + distance_bias > o) || back < extra) return false;
  // One 16-byte move serves both lengths: a short match's extra bytes are
  // rewritten by the next token.
  copy16(out + o, out + o - distance_bias - back);
  o += short_length + extra;
  i += 2;
  return true;
}

// Whether the match word w is bad at output position o: a long match closer
// than its length, or early, one reaching before the output.
template <bool early>
inline bool bad_match(uint32_t w, uint32_t o) {
  const uint32_t d = (w >> 2) + distance_bias;
  return (early && d > o) || (!(w & 2) && d < long_length);
}

// The checked unit: early, the output may not hold a window yet, and a match
// reaching before it is bad; a long match closer than its length is bad
// anywhere. A run that a match follows is copied with the match covering its
// blocks' reach, whatever the match, and a match writes its
// own length.
template <bool early>
inline bool checked_unit(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                         uint32_t& i, uint32_t& o) {
  uint32_t w = load16le(in + i);
  if (!(w & 1)) {
    const uint32_t n = (w & 0xFF) >> 1;
    if (n == longest_literal_run) {
      copy_run(in, size, out, capacity, i, o, n);
      w = load16le(in + i);
      if (!(w & 1)) return true;
    } else {
      // Covered as a short match covers it, whatever the match: a test of
      // its length would be one more that mixed files mispredict.
      const uint32_t next = load16le(in + i + 1 + n);
      checked_run<short_length>(in, out, i, o, n, (next & 1) != 0);
      w = next;
      if (!(w & 1)) return true;
    }
  }
  if (bad_match<early>(w, o)) return false;
  const uint32_t d = (w >> 2) + distance_bias;
  // Both lengths without a branch: the first 4 bytes, then 16 that go to
  // the output for a long match and aside for a short one.
  uint8_t aside[16];
  store32(out + o, load32(out + o - d));
  copy16(w & 2 ? aside : out + o, out + o - d);
  o += w & 2 ? short_length : long_length;
  i += 2;
  return true;
}

// Checks and copies token by token from at to the end of the stream, or to
// until (see decode_rest_fn); with copying false it only checks and counts,
// writing nothing, for decoded_size. False at the first bad token, with at
// there.
template <bool copying>
bool decode_rest(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity, position& at,
                 position until) {
  uint32_t i = at.i;
  uint32_t o = at.o;
  // While two bytes remain a token's word can be read whole; a stream may
  // end at the last byte its caller can read.
  while (size - i >= 2 && i < until.i && o < until.o) {
    const uint32_t w = load16le(in + i);
    if (w & 1) {
      const uint32_t d = (w >> 2) + distance_bias;
      if (d > o) return stopped(at, i, o);
      if (w & 2) {
        if (capacity - o < short_length) return stopped(at, i, o);
        if (copying) store32(out + o, load32(out + o - d));
        o += short_length;
      } else {
        // A long match closer than 16 would read bytes not yet produced.
        if (d < long_length || capacity - o < long_length) return stopped(at, i, o);
        if (copying) copy16(out + o, out + o - d);
        o += long_length;
      }
      i += 2;
    } else {
      const uint32_t n = (w & 0xFF) >> 1;
      if (n > size - i - 1 || n > capacity - o) return stopped(at, i, o);
      if (copying) std::memcpy(out + o, in + i + 1, n);
      o += n;
      i += 1 + n;
    }
  }
  // A last byte on its own is whole only as the header of an empty run: a
  // match word or a run's literals would pass the end.
  if (size - i == 1 && i < until.i && o < until.o) {
    if (in[i] != 0) return stopped(at, i, o);
    i++;
  }
  at = {i, o};
  return true;
}

// Whether the decoder's last bytes are decoded in a function of their own
// (see decode_last_apart).
constexpr bool decode_tail_apart = true;

}  // namespace

}  // namespace tolvarine::pp

// The entry points, bound to the loops above.
TOLVARINE_CODEC_OF(pp)
