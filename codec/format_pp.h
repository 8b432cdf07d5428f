// Plus-plus format, the encoder's side: the plug-ins that bind the greedy
// loop to 16-byte matches, else 4-byte ones, over a window of 16,387 bytes,
// with 16-bit match words.
#pragma once

#include <cstdint>

#include "codec/full_runs.h"
#include "codec/greedy.h"
#include "codec/levels.h"
#include "codec/reference_search.h"
#include "search/chain_index.h"

namespace tolvarine::pp {

constexpr uint32_t long_length = 16;
constexpr uint32_t short_length = 4;

// The most output bytes one stream byte decodes to: a 2-byte match's 16.
constexpr uint32_t max_expansion = long_length / 2;
constexpr uint32_t distance_bias = 4;

struct format {
  static constexpr uint32_t window_size = 16387;  // 0x3FFF + distance_bias
  static constexpr uint32_t probe_length = long_length;

  // A long match anywhere in the window beats any short one.
  static match find_match_reference(const uint8_t* in, uint32_t size, uint32_t i, uint32_t s) {
    const match m = reference_search(in, size, i, s, long_length);
    if (m.length != 0) return m;
    return reference_search(in, size, i, s, short_length);
  }

  // Each key length in swept chains over 65,536 slots, four times the
  // window: the two fit in less room than one index with whole slots.
  struct index {
    chain_index<long_length, window_size, 16, true> long_keys;
    chain_index<short_length, window_size, 16, true> short_keys;
  };

  static void start_index(index& x, const uint8_t* in, uint32_t size, const hash_keys& keys,
                          uint32_t from = 0) {
    tolvarine::start_index(x.long_keys, in, size, keys, from);
    hash_keys other = keys;
    other.a[0] = keys.a[2] | 1;  // the short keys hash with another odd multiplier
    tolvarine::start_index(x.short_keys, in, size, other, from);
  }

  // Where the long search hits, the short index is left behind; the next
  // probe brings it up to date.
  static match find_match_indexed(index& x, const uint8_t* in, uint32_t, uint32_t i, uint32_t) {
    const uint32_t p = oldest_occurrence(x.long_keys, in, i);
    if (p != no_position) return match{long_length, i - p};
    const uint32_t q = oldest_occurrence(x.short_keys, in, i);
    return q == no_position ? no_match : match{short_length, i - q};
  }

  // The nearest occurrence of each key length, each in chains of its own
  // over 2^18 slots (fewer for an input shorter than the window).
  struct nearest_index {
    nearest_chain<long_length, window_size, 18, 18> long_keys;
    nearest_chain<short_length, window_size, 18, 18> short_keys;
  };
  using far_nearest_index = nearest_index;  // the same for a long input

  static void start_nearest(nearest_index& x, const uint8_t* in, uint32_t size,
                            const hash_keys& keys) {
    tolvarine::start_index(x.long_keys, in, size, keys);
    hash_keys other = keys;
    other.a[0] = keys.a[2] | 1;
    tolvarine::start_index(x.short_keys, in, size, other);
  }

  static match find_match_nearest(nearest_index& x, const uint8_t* in, uint32_t i) {
    enter_both(x.long_keys, x.short_keys, in, i);
    const uint32_t p = nearest_occurrence(x.long_keys, in, i);
    if (p != no_position) return match{long_length, i - p};
    const uint32_t q = nearest_occurrence(x.short_keys, in, i);
    return q == no_position ? no_match : match{short_length, i - q};
  }

  // The fast levels' plug-ins: the bytes the short key's hash reads, and
  // the match at i from p, long where it can be, 0 for none.
  static constexpr uint32_t fast_key_length = short_length;
  static constexpr uint32_t fast_long_length = long_length;
  static constexpr uint32_t fast_longest = long_length;
  // Forced inline into the fast levels' loop, as close_run is.
  __attribute__((always_inline)) static uint32_t fast_match(const uint8_t* in, uint32_t size,
                                                            uint32_t i, uint32_t p) {
    const uint32_t d = i - p;
    if (d < short_length || d > window_size || load32(in + p) != load32(in + i)) return 0;
    if (d >= long_length && size - i >= long_length && load64(in + p) == load64(in + i) &&
        load64(in + p + 8) == load64(in + i + 8)) {
      return long_length;
    }
    return short_length;
  }

  static void extend_index(index& x, const uint8_t* in, uint32_t size) {
    tolvarine::extend_index(x.long_keys, in, size >= long_length ? size - long_length + 1 : 0);
    tolvarine::extend_index(x.short_keys, in, size >= short_length ? size - short_length + 1 : 0);
  }

  static void rebase_index(index& x, const uint8_t* in, uint32_t i, uint32_t shift) {
    enter_up_to(x.long_keys, in, i);
    enter_up_to(x.short_keys, in, i);
    tolvarine::rebase_index(x.long_keys, x.long_keys.entered, shift);
    tolvarine::rebase_index(x.short_keys, x.short_keys.entered, shift);
  }

  static void write_run_header(uint8_t* out, uint32_t slot, uint32_t n) {
    out[slot] = static_cast<uint8_t>(n << 1);
  }

  static uint32_t write_match_token(uint8_t* out, uint32_t o, uint32_t length, uint32_t d) {
    const uint32_t w = ((d - distance_bias) << 2) | (length == short_length ? 3 : 1);
    out[o] = static_cast<uint8_t>(w);
    out[o + 1] = static_cast<uint8_t>(w >> 8);
    return 2;
  }

  static uint32_t finish_stream(uint8_t*, uint32_t o) { return o; }
};

// Stream bytes of the token whose first byte is t: a match word's two, or a
// run's header and literals.
inline uint32_t token_length(uint32_t t) { return t & 1 ? 2 : 1 + (t >> 1); }

// Output bytes of the token whose first byte is t.
inline uint32_t token_output(uint32_t t) {
  return t & 1 ? (t & 2 ? short_length : long_length) : t >> 1;
}

}  // namespace tolvarine::pp
