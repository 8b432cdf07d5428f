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

// One unit of the fast loop (see fast_room). False for a match the format
// forbids, with i at that match. far: the output already holds a window.
template <bool far>
inline bool fast_unit(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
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
  if ((!far && back + distance_bias > o) || back < extra) return false;
  // One 16-byte move serves both lengths: a short match's extra bytes are
  // rewritten by the next token.
  copy16(out + o, out + o - distance_bias - back);
  o += short_length + extra;
  i += 2;
  return true;
}

// Checks and copies token by token from at to the end of the stream; with
// copying false it only checks and counts, writing nothing, for decoded_size.
// False at the first bad token, with at there.
template <bool copying>
bool decode_rest(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity, position& at) {
  uint32_t i = at.i;
  uint32_t o = at.o;
  // While two bytes remain a token's word can be read whole; a stream may
  // end at the last byte its caller can read.
  while (size - i >= 2) {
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
  if (i < size) {
    if (in[i] != 0) return stopped(at, i, o);
    i++;
  }
  at = {i, o};
  return true;
}

}  // namespace

}  // namespace tolvarine::pp

// The entry points, bound to the loops above.
TOLVARINE_CODEC_OF(pp)
