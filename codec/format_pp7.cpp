// Seven-bit format. Every token is one byte: odd bytes are 8-byte matches
// whose bits 7..1 hold the distance minus 8, even bytes announce a literal run
// of (byte >> 1) bytes. The window is only 135 bytes, so the encoder finds
// matches with a plain scan instead of a search routine, and a zero byte pads
// the stream to an even length.
#include <cstring>

#include "codec/bytes.h"
#include "codec/greedy.h"
#include "tolvarine.h"

namespace tolvarine::pp7 {

namespace {

constexpr uint32_t match_length = 8;

struct format {
  static constexpr uint32_t window_size = 135;

  static match find_match(const uint8_t* in, uint32_t size, uint32_t i, uint32_t s) {
    if (i - s < match_length || size - i < match_length) return no_match;
    // Comparing all 8 bytes at once finds the same candidate as comparing
    // two and then the other six: the leftmost equal one.
    const uint64_t needle = load64(in + i);
    for (uint32_t p = s; p <= i - match_length; p++) {
      if (load64(in + p) == needle) return match{match_length, i - p};
    }
    return no_match;
  }

  static void write_run_header(uint8_t* out, uint32_t slot, uint32_t n) {
    out[slot] = static_cast<uint8_t>(n << 1);
  }

  static uint32_t write_match_token(uint8_t* out, uint32_t o, uint32_t, uint32_t d) {
    out[o] = static_cast<uint8_t>(((d - match_length) << 1) | 1);
    return 1;
  }

  static uint32_t finish_stream(uint8_t* out, uint32_t o) {
    if (o & 1) out[o++] = 0;
    return o;
  }
};

// One unit of the fast loop (see fast_room). False for a match reaching
// before the output, with i at that match.
inline bool fast_unit(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t& i, uint32_t& o) {
  uint32_t t = in[i];
  if (!(t & 1)) {
    const uint32_t n = t >> 1;
    copy_run(in, size, out, i, o, n);
    t = in[i];
    if (!(t & 1)) return true;
  }
  const uint32_t d = (t >> 1) + match_length;
  if (d > o) return false;
  // One 8-byte move, the match itself, as in the base format.
  store64(out + o, load64(out + o - d));
  o += match_length;
  i += 1;
  return true;
}

}  // namespace

uint32_t compress_buffer(const uint8_t* in, uint32_t size, uint8_t* out) {
  return greedy_compress<format>(in, size, out);
}

uint32_t decompress_buffer(const uint8_t* in, uint32_t size, uint8_t* out) {
  uint32_t i = 0;
  uint32_t o = 0;
  if (!fast_loop<fast_unit>(in, size, out, i, o)) return malformed_at(i);
  while (i < size) {
    const uint32_t t = in[i];
    const uint32_t n = t >> 1;
    if (t & 1) {
      const uint32_t d = n + match_length;
      if (d > o || o > decoded_capacity - match_length) return malformed_at(i);
      store64(out + o, load64(out + o - d));
      o += match_length;
      i += 1;
    } else {
      if (n > size - i - 1 || n > decoded_capacity - o) return malformed_at(i);
      std::memcpy(out + o, in + i + 1, n);
      o += n;
      i += 1 + n;
    }
  }
  return o;
}

}  // namespace tolvarine::pp7
