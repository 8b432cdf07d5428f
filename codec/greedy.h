// The greedy encoder loop shared by every format. At each position the format
// is asked for a match in the window behind it; the first hit is taken, with
// no look-ahead, and anything else joins a literal run of at most 127 bytes.
// The loop is a template over a format so that each format's plug-ins inline
// into it.
//
// A format provides, for the loops here, in parallel.h and in stream.h:
//   window_size                               largest distance
//   probe_length                              bytes from a position that its
//                                             longest probe reads
//   find_match_reference(in, size, i, s)      the match, length 0 for none,
//                                             from a scan of the window
//   index, start_index(index, in, size, keys[, from])
//                                             a window index and its start
//                                             with the hash that keys picks
//   find_match_indexed(index, in, size, i, s) the same match, from the index
//   extend_index(index, in, size)             the index follows input that
//                                             now ends at size
//   rebase_index(index, in, i, shift)         positions from i on move back
//                                             by shift
//   write_run_header(out, slot, n)            n in 1..127
//   write_match_token(out, o, L, d) -> width
//   finish_stream(out, o) -> final length
//
// Both finders give the same match at every probe, so the streams do not
// depend on which one a build uses:
// - The index carries state from probe to probe and costs a few steps per
//   input byte.
// - The reference search keeps none and may scan the whole window at each
//   probe. A build with TOLVARINE_REFERENCE_SEARCH uses it, to check the
//   index by.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "codec/block_copies.h"
#include "codec/core.h"
#include "codec/progress.h"
#include "search/chain_index.h"
#include "search/keys.h"

namespace tolvarine {

struct match {
  uint32_t length;  // 0 when there is none
  uint32_t distance;
};

constexpr match no_match = {0, 0};

inline bool operator==(match a, match b) {
  return a.length == b.length && a.distance == b.distance;
}

// The index plug-ins of a format with one needle length, found through the
// given kind of index.
template <class Index>
struct one_needle_index {
  using index = Index;
  static constexpr uint32_t n = Index::needle_length;
  static constexpr uint32_t probe_length = n;

  static void start_index(index& x, const uint8_t* in, uint32_t size, const hash_keys& keys,
                          uint32_t from = 0) {
    tolvarine::start_index(x, in, size, keys, from);
  }

  static match find_match_indexed(index& x, const uint8_t* in, uint32_t, uint32_t i, uint32_t) {
    const uint32_t p = oldest_occurrence(x, in, i);
    return p == no_position ? no_match : match{n, i - p};
  }

  static void extend_index(index& x, const uint8_t* in, uint32_t size) {
    tolvarine::extend_index(x, in, size >= n ? size - n + 1 : 0);
  }

  static void rebase_index(index& x, const uint8_t* in, uint32_t i, uint32_t shift) {
    enter_up_to(x, in, i);
    tolvarine::rebase_index(x, x.entered, shift);
  }
};

// A finder's state may also follow input that arrives in pieces, in a buffer
// whose oldest bytes are dropped now and then: start from a window before the
// next position, extend when the bytes in hand end at size, rebase when the
// positions from i on move back by shift, a multiple of 2^16 that leaves the
// window before i in the buffer.
template <class Format>
struct indexed_finder {
  using state = typename Format::index;
  static void start(state& x, const uint8_t* in, uint32_t size, uint32_t from = 0) {
    Format::start_index(x, in, size, random_hash_keys(), from);
  }
  static void extend(state& x, const uint8_t* in, uint32_t size) {
    Format::extend_index(x, in, size);
  }
  static void rebase(state& x, const uint8_t* in, uint32_t i, uint32_t shift) {
    Format::rebase_index(x, in, i, shift);
  }
  static match find(state& x, const uint8_t* in, uint32_t size, uint32_t i, uint32_t s) {
    return Format::find_match_indexed(x, in, size, i, s);
  }
};

template <class Format>
struct reference_finder {
  struct state {};
  static void start(state&, const uint8_t*, uint32_t, uint32_t = 0) {}
  static void extend(state&, const uint8_t*, uint32_t) {}
  static void rebase(state&, const uint8_t*, uint32_t, uint32_t) {}
  static match find(state&, const uint8_t* in, uint32_t size, uint32_t i, uint32_t s) {
    return Format::find_match_reference(in, size, i, s);
  }
};

#if defined(TOLVARINE_REFERENCE_SEARCH)
template <class Format>
using default_finder = reference_finder<Format>;
#else
template <class Format>
using default_finder = indexed_finder<Format>;
#endif

// Writes the run of the n input bytes before i, header and literals, at o,
// and returns the position after it. While 32 input bytes follow i, the
// literals go as the decoders' 16-byte blocks, with no branch on a short
// run's length: the stream of the input so far is no longer than that input,
// a header for each 127 bytes of it and one more, so the blocks, which reach
// up to 31 bytes past the run, read and write no further than the input and
// an output buffer of worst_case_stream_size(size) reach.
// Forced inline, as the fast levels' loop grew past what the compiler
// inlines into it (levels.h).
template <class Format>
__attribute__((always_inline)) inline uint32_t close_run(const uint8_t* in, uint32_t size,
                                                         uint32_t i, uint8_t* out, uint32_t o,
                                                         uint32_t n) {
  Format::write_run_header(out, o, n);
  if (size - i >= 32) {
    copy_blocks(out + o + 1, in + i - n, n);
  } else {
    std::memcpy(out + o + 1, in + i - n, n);
  }
  return o + 1 + n;
}

// One step of the greedy loop at i with the match found there: the match's
// token, after the open run, or one more literal. Returns the step. A literal
// is only counted: its run is written in one piece when it closes. The loop
// below keeps these lines in its own body: called from it, they measured
// 0.92 of the seven-bit encoder's speed.
template <class Format>
inline uint32_t greedy_step(const uint8_t* in, uint32_t size, uint8_t* out, match m, uint32_t& i,
                            uint32_t& o, uint32_t& pending) {
  if (m.length != 0) {
    if (pending != 0) {
      o = close_run<Format>(in, size, i, out, o, pending);
      pending = 0;
    }
    o += Format::write_match_token(out, o, m.length, m.distance);
    i += m.length;
    return m.length;
  }
  if (pending == longest_literal_run) {
    o = close_run<Format>(in, size, i, out, o, pending);
    pending = 0;
  }
  i++;
  pending++;
  return 1;
}

// The greedy loop from position i, with pending literals before it and the
// next token at o, while i is below stop: the input's bytes from every
// position below stop to its longest probe's end are in hand, in[0, size),
// and out has room for the tokens. Moves i, o and pending.
template <class Format, class Finder, class Progress>
__attribute__((always_inline)) inline void greedy_run(const uint8_t* in, uint32_t size,
                                                      uint8_t* out, uint32_t stop,
                                                      typename Finder::state& finder,
                                                      Progress& progress, uint32_t& i_at,
                                                      uint32_t& o_at, uint32_t& pending_at) {
  uint32_t i = i_at;
  uint32_t o = o_at;
  uint32_t pending = pending_at;  // the open run's literals, the bytes just before i
  while (i < stop) {
    const uint32_t s = i >= Format::window_size ? i - Format::window_size : 0;
    const match m = Finder::find(finder, in, size, i, s);
    if (m.length != 0) {
      if (pending != 0) {
        o = close_run<Format>(in, size, i, out, o, pending);
        pending = 0;
      }
      o += Format::write_match_token(out, o, m.length, m.distance);
      i += m.length;
      progress.report(i, m.length);
      continue;
    }
    // A literal is only counted: its run is written in one piece when it
    // closes.
    if (pending == longest_literal_run) {
      o = close_run<Format>(in, size, i, out, o, pending);
      pending = 0;
    }
    i++;
    pending++;
    progress.report(i, 1);
  }
  i_at = i;
  o_at = o;
  pending_at = pending;
}

// out must hold worst_case_stream_size(size) bytes plus the format's pad.
// The finder's state is the caller's: the base format's index takes 704 KiB,
// the plus-plus format's two 640 KiB, the seven-bit format's 20 KiB.
template <class Format, class Finder = default_finder<Format>, class Progress = no_progress>
uint32_t greedy_compress(const uint8_t* in, uint32_t size, uint8_t* out,
                         typename Finder::state& finder, Progress progress = {}) {
  Finder::start(finder, in, size);
  uint32_t i = 0;
  uint32_t o = 0;        // where the next token goes, an open run's header too
  uint32_t pending = 0;  // the open run's literals, the bytes just before i
  greedy_run<Format, Finder>(in, size, out, size, finder, progress, i, o, pending);
  if (pending != 0) o = close_run<Format>(in, size, i, out, o, pending);
  progress.finish();
  return Format::finish_stream(out, o);
}

// The same with the finder's state in this frame.
template <class Format, class Finder = default_finder<Format>>
uint32_t greedy_compress(const uint8_t* in, uint32_t size, uint8_t* out) {
  typename Finder::state finder;
  return greedy_compress<Format, Finder>(in, size, out, finder);
}

// The same with the finder's state in a work area of compress_work_size
// bytes, aligned as malloc aligns.
template <class Format, class Progress = no_progress>
uint32_t greedy_compress_in(const uint8_t* in, uint32_t size, uint8_t* out, void* work,
                            Progress progress = {}) {
  using finder = default_finder<Format>;
  using state = typename finder::state;
  static_assert(sizeof(state) <= compress_work_size, "the work area holds the finder's state");
  static_assert(alignof(state) <= 16, "malloc's alignment suffices");
  return greedy_compress<Format, finder, Progress>(in, size, out, *new (work) state, progress);
}

}  // namespace tolvarine
