// Base format, the encoder's side: the plug-ins that bind the greedy loop to
// 8-byte matches over a window of 16,391 bytes, with 2-byte match tokens.
#pragma once

#include <cstdint>

#include "codec/full_runs.h"
#include "codec/greedy.h"
#include "codec/levels.h"
#include "codec/reference_search.h"
#include "search/chain_index.h"

namespace tolvarine::b {

constexpr uint32_t match_length = 8;

// The most output bytes one stream byte decodes to: a 2-byte match's 8.
constexpr uint32_t max_expansion = match_length / 2;
constexpr uint32_t distance_bias = 8;

constexpr uint32_t window = 16391;  // 0x3FFF + distance_bias

// Hash chains over 131,072 slots, eight times the window: with half as many,
// twice as many probes meet another key's chain and walk it. The nearest
// level's chains start from 2^18 slots and grow to 2^19 from an input of
// 64 KiB on, fetched ahead there.
struct format : one_needle_index<chain_index<match_length, window, 17>>,
                one_needle_nearest<nearest_chain<match_length, window, 18, 19>,
                                   nearest_chain<match_length, window, 18, 19, true>>,
                one_length_fast<match_length, window> {
  static constexpr uint32_t window_size = window;

  static match find_match_reference(const uint8_t* in, uint32_t size, uint32_t i, uint32_t s) {
    return reference_search(in, size, i, s, match_length);
  }

  static void write_run_header(uint8_t* out, uint32_t slot, uint32_t n) {
    out[slot] = static_cast<uint8_t>(n);
  }

  static uint32_t write_match_token(uint8_t* out, uint32_t o, uint32_t, uint32_t d) {
    const uint32_t f = d - distance_bias;
    out[o] = static_cast<uint8_t>(0x80 | (f >> 8));
    out[o + 1] = static_cast<uint8_t>(f);
    return 2;
  }

  static uint32_t finish_stream(uint8_t*, uint32_t o) { return o; }
};

// Stream bytes of the token whose first byte is t: a match's two, or a run's
// header and literals.
inline uint32_t token_length(uint32_t t) { return t & 0x80 ? 2 : 1 + t; }

// Output bytes of the token whose first byte is t.
inline uint32_t token_output(uint32_t t) { return t & 0x80 ? match_length : t; }

}  // namespace tolvarine::b
