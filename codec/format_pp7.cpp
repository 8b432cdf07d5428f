// Seven-bit format. Every token is one byte: odd bytes are 8-byte matches
// whose bits 7..1 hold the distance minus 8, even bytes announce a literal run
// of (byte >> 1) bytes. The window is only 135 bytes, so the format's own
// search is a plain scan of it (format_pp7.h), and a zero byte pads the stream
// to an even length.
#include "codec/format_pp7.h"

#include <cstring>

#include "codec/codec_impl.h"
#include "codec/decoder_loops.h"

namespace tolvarine::pp7 {

namespace {

// The match token t at i that ends a unit: false where early and it reaches
// before the output, with nothing written.
template <bool early>
inline bool copy_match(uint8_t* out, uint32_t& i, uint32_t& o, uint32_t t) {
  const uint32_t d = (t >> 1) + match_length;
  if (early && d > o) return false;
  // One 8-byte move, the match itself, as in the base format.
  store64(out + o, load64(out + o - d));
  o += match_length;
  i += 1;
  return true;
}

// The block unit (see fast_unit_fn and fast_room). early: the output may
// not hold a window yet, and a match reaching before it is bad; once it
// does, no token is.
template <bool early>
inline bool block_unit(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                       uint32_t& i, uint32_t& o) {
  uint32_t t = in[i];
  if (!(t & 1)) {
    const uint32_t n = t >> 1;
    copy_run(in, size, out, capacity, i, o, n);
    t = in[i];
    if (!(t & 1)) return true;
  }
  return copy_match<early>(out, i, o, t);
}

// The checked unit: early, the output may not hold a window yet, and a match
// reaching before it is bad. A run that a match follows is copied with the
// match covering its blocks' reach, whatever the match.
template <bool early>
inline bool checked_unit(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                         uint32_t& i, uint32_t& o) {
  uint32_t t = in[i];
  if (!(t & 1)) {
    const uint32_t n = t >> 1;
    if (n == longest_literal_run) {
      copy_run(in, size, out, capacity, i, o, n);
      t = in[i];
      if (!(t & 1)) return true;
    } else {
      const uint32_t next = in[i + 1 + n];
      checked_run<match_length>(in, out, i, o, n, (next & 1) != 0);
      t = next;
      if (!(t & 1)) return true;
    }
  }
  return copy_match<early>(out, i, o, t);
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
    const uint32_t n = t >> 1;
    if (t & 1) {
      const uint32_t d = n + match_length;
      if (d > o || capacity - o < match_length) return stopped(at, i, o);
      if (copying) store64(out + o, load64(out + o - d));
      o += match_length;
      i += 1;
    } else {
      if (n > size - i - 1 || n > capacity - o) return stopped(at, i, o);
      if (copying) std::memcpy(out + o, in + i + 1, n);
      o += n;
      i += 1 + n;
    }
  }
  at = {i, o};
  return true;
}

// Whether the decoder's last bytes are decoded in a function of their own
// (see decode_last_apart).
constexpr bool decode_tail_apart = false;

}  // namespace

}  // namespace tolvarine::pp7

// The entry points, bound to the loops above.
TOLVARINE_CODEC_OF(pp7)
