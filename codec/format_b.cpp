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

// One unit of the fast loop (see fast_room). False for a match reaching
// before the output, with i at that match. far: the output already holds a
// window, so no match can.
template <bool far>
inline bool fast_unit(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                      uint32_t& i, uint32_t& o) {
  uint32_t t = in[i];
  if (!(t & 0x80)) {
    // A third of the runs in text are longer than 16 bytes, a tenth longer
    // than 32.
    copy_run<32>(in, size, out, capacity, i, o, t);
    t = in[i];
    if (!(t & 0x80)) return true;
  }
  const uint32_t d = (((t & 0x3F) << 8) | in[i + 1]) + distance_bias;
  if (!far && d > o) return false;
  // One 8-byte move, the match itself (d >= 8): over the corpus a little
  // faster than a 16-byte one.
  store64(out + o, load64(out + o - d));
  o += match_length;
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
  while (i < size) {
    const uint32_t t = in[i];
    if (t & 0x80) {
      if (size - i < 2) return stopped(at, i, o);
      const uint32_t d = (((t & 0x3F) << 8) | in[i + 1]) + distance_bias;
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

}  // namespace

}  // namespace tolvarine::b

// The entry points, bound to the loops above.
TOLVARINE_CODEC_OF(b)
