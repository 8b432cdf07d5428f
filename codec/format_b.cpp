// Base format. Bit 7 of a token's first byte tells its kind: clear, the byte
// counts the literal bytes that follow; set, the token is two bytes holding a
// 14-bit big-endian distance field (distance - 8) and stands for 8 bytes.
// Bit 6 is reserved: written as 0 and ignored on reading.
#include "codec/format_b.h"

#include <cstring>

#include "codec/codec_impl.h"
#include "codec/decoder_loops.h"

namespace tolvarine::b {

namespace {

// The distance of the match token whose two bytes are t and u.
inline uint32_t distance(uint32_t t, uint32_t u) { return (((t & 0x3F) << 8) | u) + distance_bias; }

// The match token at i, whose first byte is t, that ends a unit: false where
// early and it reaches before the output, with nothing written.
template <bool early>
inline bool copy_match(const uint8_t* in, uint8_t* out, uint32_t& i, uint32_t& o, uint32_t t) {
  const uint32_t d = distance(t, in[i + 1]);
  if (early && d > o) return false;
  // One 8-byte move, the match itself (d >= 8): over the corpus a little
  // faster than a 16-byte one.
  store64(out + o, load64(out + o - d));
  o += match_length;
  i += 2;
  return true;
}

// The block unit (see fast_unit_fn and fast_room). early: the output may
// not hold a window yet, and a match reaching before it is bad; once it
// does, no token is.
template <bool early>
inline bool block_unit(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                       uint32_t& i, uint32_t& o) {
  uint32_t t = in[i];
  if (!(t & 0x80)) {
    // A third of the runs in text are longer than 16 bytes, a tenth longer
    // than 32.
    copy_run<32>(in, size, out, capacity, i, o, t);
    t = in[i];
    if (!(t & 0x80)) return true;
  }
  return copy_match<early>(in, out, i, o, t);
}

// The checked unit: early, the output may not hold a window yet, and a match
// reaching before it is bad. A run that a match follows is copied with the
// match covering its blocks' reach, whatever the match.
template <bool early>
inline bool checked_unit(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                         uint32_t& i, uint32_t& o) {
  uint32_t t = in[i];
  if (!(t & 0x80)) {
    if (t == longest_literal_run) {
      copy_run(in, size, out, capacity, i, o, t);
      t = in[i];
      if (!(t & 0x80)) return true;
    } else {
      const uint32_t next = in[i + 1 + t];
      checked_run<match_length>(in, out, i, o, t, (next & 0x80) != 0);
      t = next;
      if (!(t & 0x80)) return true;
    }
  }
  return copy_match<early>(in, out, i, o, t);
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
  while (i < size && i < until.i && o < until.o) {
    const uint32_t t = in[i];
    if (t & 0x80) {
      if (size - i < 2) return stopped(at, i, o);
      const uint32_t d = distance(t, in[i + 1]);
      if (d > o || capacity - o < match_length) return stopped(at, i, o);
      if (copying) store64(out + o, load64(out + o - d));
      o += match_length;
      i += 2;
    } else {
      if (t > size - i - 1 || t > capacity - o) return stopped(at, i, o);
      if (copying) std::memcpy(out + o, in + i + 1, t);
      o += t;
      i += 1 + t;
    }
  }
  at = {i, o};
  return true;
}

// Whether the decoder's last bytes are decoded in a function of their own
// (see decode_last_apart).
constexpr bool decode_tail_apart = false;

}  // namespace

}  // namespace tolvarine::b

// The entry points, bound to the loops above.
TOLVARINE_CODEC_OF(b)
