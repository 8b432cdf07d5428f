// Seven-bit format, the encoder's side: the plug-ins that bind the greedy
// loop to 8-byte matches over a window of only 135 bytes, with one-byte
// tokens and a pad byte that makes every stream's length even.
#pragma once

#include <cstdint>

#include "codec/full_runs.h"
#include "codec/greedy.h"
#include "codec/levels.h"
#include "search/chain_index.h"
#include "search/unaligned.h"

namespace tolvarine::pp7 {

constexpr uint32_t match_length = 8;

// The most output bytes one stream byte decodes to: a 1-byte match's 8.
constexpr uint32_t max_expansion = match_length;

constexpr uint32_t window = 135;  // 127 + match_length: distance - 8 fits in seven bits

// Hash chains over 4,096 slots, thirty times the window: nearly every probe
// ends at an empty slot or at its own key.
struct format : one_needle_index<chain_index<match_length, window, 12>>,
                one_needle_nearest<nearest_chain<match_length, window, 12, 12>>,
                one_length_fast<match_length, window> {
  static constexpr uint32_t window_size = window;

  // The plain scan. Comparing all 8 bytes at once finds the same candidate
  // as comparing two and then the other six: the leftmost equal one.
  static match find_match_reference(const uint8_t* in, uint32_t size, uint32_t i, uint32_t s) {
    if (i - s < match_length || size - i < match_length) return no_match;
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

// Stream bytes of the token whose first byte is t: a match's one, or a run's
// header and literals.
inline uint32_t token_length(uint32_t t) { return t & 1 ? 1 : 1 + (t >> 1); }

// Output bytes of the token whose first byte is t.
inline uint32_t token_output(uint32_t t) { return t & 1 ? match_length : t >> 1; }

}  // namespace tolvarine::pp7
