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

// One unit of the fast loop (see fast_room). False for a match reaching
// before the output, with i at that match. far: the output already holds a
// window, so no match can.
template <bool far>
inline bool fast_unit(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                      uint32_t& i, uint32_t& o) {
  uint32_t t = in[i];
  if (!(t & 1)) {
    const uint32_t n = t >> 1;
    copy_run(in, size, out, capacity, i, o, n);
    t = in[i];
    if (!(t & 1)) return true;
  }
  const uint32_t d = (t >> 1) + match_length;
  if (!far && d > o) return false;
  // One 8-byte move, the match itself, as in the base format.
  store64(out + o, load64(out + o - d));
  o += match_length;
  i += 1;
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

}  // namespace

}  // namespace tolvarine::pp7

// The entry points, bound to the loops above.
TOLVARINE_CODEC_OF(pp7)
