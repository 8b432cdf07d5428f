// Compression levels: how hard an encoder looks for matches. Every level
// writes streams of the same format, which the same decoders read; only
// which matches are found, and so the size and the time, differ.
//
//   exact    the parse the three programs write: at each position the oldest
//            occurrence in the window (greedy.h with the window index)
//   nearest  the same token kinds and lengths as exact on every input, so
//            the same size, from the newest occurrence instead, which a hash
//            chain's head gives at once (search/nearest_chain.h)
//   fast     free to miss matches: every position entered in a table of one
//            position a hash (but those of a repeat that goes on at the
//            same distance), the last match's distance tried first, and
//            after misses on data that does not compress, steps that grow,
//            as LZ4 takes them
//   fastest  the same with a smaller table and steps that grow sooner, pp's
//            long keys entered and looked up only behind a short key's
//            candidate and inside long matches, and not at all in stretches
//            where they find little; b's matches entering every second
//            position
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

#include "codec/core.h"
#include "codec/greedy.h"
#include "search/keys.h"
#include "search/nearest_chain.h"
#include "search/unaligned.h"

namespace tolvarine {

enum class parse_level : uint8_t { fastest = 1, fast = 2, nearest = 3, exact = 4 };

// ---- Nearest: the greedy loop with a finder of the newest occurrence.

// The nearest plug-ins of a format with one needle length: its chains, and
// those it takes for a long input, whose tables outgrow the caches.
template <class Chain, class FarChain = Chain>
struct one_needle_nearest {
  using nearest_index = Chain;
  using far_nearest_index = FarChain;

  template <class C>
  static void start_nearest(C& x, const uint8_t* in, uint32_t size, const hash_keys& keys) {
    start_index(x, in, size, keys);
  }

  template <class C>
  static match find_match_nearest(C& x, const uint8_t* in, uint32_t i) {
    const uint32_t p = nearest_occurrence(x, in, i);
    return p == no_position ? no_match : match{C::needle_length, i - p};
  }
};

// The fast levels' plug-ins of a format with one match length n over a
// window: the bytes the hash reads, and the match at i from p, 0 for none.
template <uint32_t n, uint32_t window>
struct one_length_fast {
  static constexpr uint32_t fast_key_length = n;
  static constexpr uint32_t fast_long_length = 0;
  static constexpr uint32_t fast_longest = n;
  static uint32_t fast_match(const uint8_t* in, uint32_t size, uint32_t i, uint32_t p) {
    static_assert(n == 8, "the key is read as one word");
    const uint32_t d = i - p;
    return d >= n && d <= window && size - i >= n && load64(in + p) == load64(in + i) ? n : 0;
  }
};

// A repeat that goes on at the distance of the match just taken is a match
// there of the longest length, which the exact parse takes too, so that it
// is taken without a probe; the chains enter its positions at the next.
template <class Format, class Index = typename Format::nearest_index>
struct nearest_finder {
  static constexpr uint32_t longest = Format::fast_longest;
  struct state {
    Index index;
    uint32_t repeat_at;  // the end of the last longest match, or no_position
    uint32_t distance;   // its distance
  };
  static void start(state& x, const uint8_t* in, uint32_t size, uint32_t = 0) {
    Format::start_nearest(x.index, in, size, random_hash_keys());
    x.repeat_at = no_position;
    x.distance = 0;
  }
  static match find(state& x, const uint8_t* in, uint32_t size, uint32_t i, uint32_t) {
    if (i == x.repeat_at && size - i >= longest && same_key<longest>(in + i, in + i - x.distance)) {
      x.repeat_at = i + longest;
      return match{longest, x.distance};
    }
    const match m = Format::find_match_nearest(x.index, in, i);
    // A distance nearer than the floor (near the start, or a short period
    // with nothing further back yet) is looked for again at the next match.
    const bool goes_on = m.length == longest && m.distance >= distance_floor(Format::window_size);
    x.repeat_at = goes_on ? i + longest : no_position;
    x.distance = m.distance;
    return m;
  }
};

// ---- Fast: a loop of its own, which may step over positions.

// The fast parse's tables: the newest position entered for each hash, of
// the key a format's short matches read, and for a format with long matches
// too (Format::fast_long_length), of its 16-byte long key.
constexpr uint32_t fast_slot_bits = 15;
// The fastest level's table stays in the nearest cache.
constexpr uint32_t fastest_slot_bits = 14;
struct fast_table {
  uint32_t newest[1u << fast_slot_bits];
  uint32_t newest_long[1u << fast_slot_bits];
};

// Writes the literals in[from, to) as runs of at most 127 at o; returns the
// position after them.
template <class Format>
__attribute__((always_inline)) inline uint32_t write_literals(const uint8_t* in, uint32_t size,
                                                              uint32_t from, uint32_t to,
                                                              uint8_t* out, uint32_t o) {
  while (to - from > longest_literal_run) {
    from += longest_literal_run;
    o = close_run<Format>(in, size, from, out, o, longest_literal_run);
  }
  return to > from ? close_run<Format>(in, size, to, out, o, to - from) : o;
}

// The slot of the k bytes at p, k 4, 8 or 16, in a table of 2^bits slots:
// the same on every machine, since the slots pick what the parse finds.
template <uint32_t k>
inline uint32_t fast_slot(const uint8_t* p, uint32_t bits) {
  if constexpr (k == 4) return (load32le(p) * 2654435761u) >> (32 - bits);
  if constexpr (k == 8) return uint32_t((load64le(p) * 0x9E3779B185EBCA87ull) >> (64 - bits));
  const uint64_t hi = load64le(p + 8);
  const uint64_t mixed = load64le(p) ^ ((hi << 29) | (hi >> 35));
  return uint32_t((mixed * 0x9E3779B185EBCA87ull) >> (64 - bits));
}

// The slots a fast parse of size bytes uses, at most 2^most: about one for
// four positions, 2^10 at least, so that a small input fills a small table.
inline uint32_t fast_table_bits(uint32_t size, uint32_t most) {
  uint32_t bits = 10;
  while (bits < most && (uint64_t(1) << (bits + 2)) < size) bits++;
  return bits;
}

// All ones where b, else 0: selects without a branch.
inline uint32_t all_if(bool b) { return 0u - uint32_t(b); }

// All ones where candidate c lies in the window before i and its first k
// bytes (4 or 8) are those at i, found without a branch: a candidate out of
// the window is read at i itself, whose bytes are always there. A candidate
// is an earlier position or an empty slot's, which lies more than a window
// before every position (keys.h), so the distance alone tells the window
// (measured: b's fastest level 1.09 times as fast as with a test that c
// lies before i too).
template <class Format, uint32_t k>
inline uint32_t screen(const uint8_t* in, uint32_t i, uint32_t c) {
  const uint32_t d = i - c;
  const uint32_t fits = all_if(d - 1 < Format::window_size);
  const uint32_t at = i - (d & fits);
  const bool same = k == 4 ? load32(in + at) == load32(in + i) : load64(in + at) == load64(in + i);
  return fits & all_if(same);
}

// For each distance d under a floor, its least multiple of m or more: a
// table, since the division cost the fast levels a twentieth of their time.
template <uint32_t m, uint32_t floor>
struct least_multiples {
  static_assert(m + floor <= 256, "the multiples fit in a byte");
  uint8_t of[floor];
  constexpr least_multiples() : of() {
    for (uint32_t d = 1; d < floor; d++) of[d] = uint8_t((m + d - 1) / d * d);
  }
};
template <uint32_t m, uint32_t floor>
inline constexpr least_multiples<m, floor> least_multiple{};

// The match at i from a candidate c whose k bytes may equal those at i:
// its length (0 for none), with its source in p. A candidate nearer than
// the floor, or nearer than the match, which no match may be, stands for a
// period of the data: the same bytes a multiple of its distance back, past
// the floor, are tried first.
template <class Format, uint32_t k>
inline uint32_t fast_candidate(const uint8_t* in, uint32_t size, uint32_t i, uint32_t c,
                               uint32_t& p) {
  constexpr uint32_t floor = distance_floor(Format::window_size);
  const uint32_t d = i - c;
  // Most candidates fail here: past the window (or none), or other bytes.
  if (d - 1 >= Format::window_size) return 0;
  if (k == 4 ? load32(in + c) != load32(in + i) : load64(in + c) != load64(in + i)) return 0;
  if (d < floor) {
    // A period back past the floor; else, for a candidate nearer than a
    // match may be, the nearest period back that a match may come from.
    const uint32_t past_floor = least_multiple<floor, floor>.of[d];
    const uint32_t least = least_multiple<Format::fast_key_length, floor>.of[d];
    for (const uint32_t back : {past_floor, least}) {
      if (back > Format::window_size || back > i) continue;
      const uint32_t l = Format::fast_match(in, size, i, i - back);
      if (l != 0) {
        p = i - back;
        return l;
      }
    }
  }
  p = c;
  return Format::fast_match(in, size, i, c);
}

// Where the first quarter of an input, and this many bytes at least, saved
// less than a 256th of its length (a file's header may match, and nothing
// after it), the fast levels take it for data that does not compress and
// give up. The seven-bit format, whose short window finds little in many
// binaries that still compress, gives up only where no match was found in
// an input of more than twice this.
constexpr uint32_t fast_trial = 1u << 16;

// A small input's misses are few, and steps that grow as a large one's would
// grow over most of it: they grow later there.
constexpr uint32_t small_fast_input = 16u << 10;

// Where pp's fastest parse stands between the stretches it takes in turn,
// with its long table or without it.
struct fast_cursor {
  uint32_t o;         // the stream's length so far
  uint32_t anchor;    // the first literal not written
  uint32_t i;         // the position
  uint32_t last;      // the last match's distance, 0 for none yet
  uint32_t trial_at;  // the give-up trial's last position, no_position once it is done
  uint32_t gained;    // the stretch's long matches that the short key's candidate had not
};

// What fast_stretch returns where a stretch ends before the input: no
// stream is that long.
constexpr uint32_t stretch_reached = no_position;

// The fast parse of in[0, size) from x on, into out: the stream's length
// at the input's end, size where the trial gave up, or stretch_reached with
// x where it stopped, at the first miss at or past until (pp's fastest
// level alone stops there). longs: pp's long table is used (at the fastest
// level, a stretch may go without it). The cursor is read at the start and
// written only where a stretch ends before the input, so that it takes no
// register in the loop. The loop is larger than the compiler inlines into:
// the runs' writer, pp's match test and the entries are forced inline
// (measured: called, pp's fastest level 0.83 to 0.92 on records, b's 0.96);
// the candidate test is left to the compiler (forced, b's small inputs
// lost a tenth).
template <class Format, parse_level level, bool small, bool longs>
[[gnu::noinline]] uint32_t fast_stretch(const uint8_t* in, uint32_t size, uint8_t* out,
                                        fast_table& t, fast_cursor& x, uint32_t until) {
  constexpr uint32_t k = Format::fast_key_length;
  constexpr bool two_keys = Format::fast_long_length != 0 && longs;
  // After 2^skip_log misses in a row the step grows by one each 2^skip_log,
  // half as fast in a small input.
  constexpr uint32_t skip_log = level == parse_level::fastest ? 5 : 7;
  constexpr uint32_t step_log = skip_log + small;
  // At the fastest level, the long table is looked up, and entered outside
  // matches, only where the short key's candidate holds: a long match begins
  // with a short key, whose slot nearly always holds it too. Measured: 0.1%
  // more size, 7-12% less time, and 1.11 times as fast again with the
  // entries and the screens behind the same branch.
  constexpr bool long_after_short = level == parse_level::fastest;
  constexpr bool stretches = Format::fast_long_length != 0 && long_after_short;
  // At the fastest level, b's matches enter every second position they
  // cover, as most repeats of text go on for more than a key: measured, 1%
  // more size for 3% less time. pp's long keys lost more than they saved.
  constexpr bool wide = Format::window_size >= 4096;
  constexpr uint32_t inner_step =
      level == parse_level::fastest && Format::fast_long_length == 0 && wide ? 2 : 1;
  // Where the parse is not taken in stretches, it starts at the input's
  // start, which the compiler then knows.
  uint32_t o = stretches ? x.o : 0;
  uint32_t anchor = stretches ? x.anchor : 0;
  uint32_t i = stretches ? x.i : 0;
  uint32_t last = stretches ? x.last : 0;
  uint32_t trial_at = x.trial_at;
  uint32_t gained = stretches ? x.gained : 0;
  const uint32_t bits =
      fast_table_bits(size, level == parse_level::fastest ? fastest_slot_bits : fast_slot_bits);
  if (i == 0) {
    // A position more than a window back: every slot starts empty.
    std::memset(t.newest, far_before_byte, sizeof t.newest[0] << bits);
    if (Format::fast_long_length != 0) {
      std::memset(t.newest_long, far_before_byte, sizeof t.newest_long[0] << bits);
    }
    trial_at =
        size > (wide ? 1 : 2) * fast_trial ? std::max(fast_trial, size / 4) - 1 : no_position;
  }
  // The last position a miss may reach before the end, the trial's end or
  // the stretch's: one test a miss for all (1.015 times as fast as two).
  uint32_t miss_bound = std::min({size - k, trial_at, stretches ? until : no_position});
  auto enter = [&](uint32_t q, bool with_long) __attribute__((always_inline)) {
    t.newest[fast_slot<k>(in + q, bits)] = q;
    if constexpr (two_keys) {
      if (with_long && size - q >= 16) t.newest_long[fast_slot<16>(in + q, bits)] = q;
    }
  };
  while (size - i >= k) {
    // Right after a match, the last distance first: a repeat goes on there.
    uint32_t length = 0, p = 0;
    if (last != 0) {
      p = i - last;
      length = Format::fast_match(in, size, i, p);
      // A short match there must not hide a long one elsewhere.
      if (length != Format::fast_longest) length = 0;
    }
    if (length == 0) {
      uint32_t misses = 1u << step_log;
      for (;;) {
        // Each candidate is screened without a branch (in the window, its
        // first bytes the same), so that the one branch a position takes
        // is rarely taken: on text, two branches a position that went
        // either way cost most of the time.
        const uint32_t s = fast_slot<k>(in + i, bits);
        const uint32_t c = t.newest[s];
        t.newest[s] = i;
        const uint32_t hit = Format::window_size < 4096 ? 0 : screen<Format, k>(in, i, c);
        if constexpr (two_keys && long_after_short) {
          // Every test behind the short key's hit, so that a miss costs
          // what it costs with one table.
          if (hit != 0) {
            if (size - i >= 16 && misses < (2u << step_log)) {
              // Whether the long table found what the short key's
              // candidate had not, for the choice of the next stretch.
              auto count_gain = [&] {
                gained += Format::fast_match(in, size, i, c) != Format::fast_long_length;
              };
              const uint32_t sl = fast_slot<16>(in + i, bits);
              const uint32_t cl = t.newest_long[sl];
              t.newest_long[sl] = i;
              const uint32_t again = screen<Format, 8>(in, i, i - last) & all_if(last != 0);
              const uint32_t long_hit = screen<Format, 8>(in, i, cl);
              if (again != 0 &&
                  Format::fast_match(in, size, i, i - last) == Format::fast_long_length) {
                length = Format::fast_long_length;
                p = i - last;
                count_gain();
                break;
              }
              if (long_hit != 0) length = fast_candidate<Format, 8>(in, size, i, cl, p);
              if (length == Format::fast_long_length) {
                count_gain();
              } else {
                uint32_t q;
                const uint32_t l = fast_candidate<Format, k>(in, size, i, c, q);
                if (l > length) {
                  length = l;
                  p = q;
                }
              }
            } else {
              length = fast_candidate<Format, k>(in, size, i, c, p);
            }
            if (length != 0) break;
          }
        } else if constexpr (two_keys) {
          // Stepping over data that does not compress, the short key alone
          // is looked up: one table a probe, as LZ4 has.
          if (size - i >= 16 && misses < (2u << step_log)) {
            const uint32_t sl = fast_slot<16>(in + i, bits);
            const uint32_t cl = t.newest_long[sl];
            t.newest_long[sl] = i;
            const uint32_t again = screen<Format, 8>(in, i, i - last) & all_if(last != 0);
            const uint32_t long_hit = screen<Format, 8>(in, i, cl);
            if ((hit | again | long_hit) != 0) {
              // A long match often goes on at the last distance.
              if (again != 0 &&
                  Format::fast_match(in, size, i, i - last) == Format::fast_long_length) {
                length = Format::fast_long_length;
                p = i - last;
                break;
              }
              if (long_hit != 0) length = fast_candidate<Format, 8>(in, size, i, cl, p);
              if (length != Format::fast_long_length && hit != 0) {
                uint32_t q;
                const uint32_t l = fast_candidate<Format, k>(in, size, i, c, q);
                if (l > length) {
                  length = l;
                  p = q;
                }
              }
              if (length != 0) break;
            }
          } else if (hit != 0) {
            length = fast_candidate<Format, k>(in, size, i, c, p);
            if (length != 0) break;
          }
        } else if (Format::window_size < 4096) {
          // A short window's candidates are mostly out of it, which a
          // branch foresees well.
          length = fast_candidate<Format, k>(in, size, i, c, p);
          if (length != 0) break;
        } else if (hit != 0) {
          length = fast_candidate<Format, k>(in, size, i, c, p);
          if (length != 0) break;
        }
        i += misses++ >> step_log;
        if (i > miss_bound) {
          if (i > size - k) goto end;  // size >= k here
          if (!stretches || i > trial_at) {
            // The stream so far, with the literals not yet written.
            const uint32_t pending = i - anchor;
            if (wide ? o + pending + pending / longest_literal_run > i - i / 256 : anchor == 0) {
              return size;
            }
            trial_at = no_position;
          }
          if constexpr (stretches) {
            // A stretch ends a few misses after a match, its literals
            // written, since the next begins as after a match; in a long
            // run of misses, whose steps would start again small, a little
            // later.
            if (i >= until) {
              if (misses < (2u << step_log)) {
                x.o = write_literals<Format>(in, size, anchor, i, out, o);
                x.anchor = x.i = i;
                x.last = last;
                x.trial_at = trial_at;
                x.gained = gained;
                return stretch_reached;
              }
              until = size - i > fast_trial / 16 ? i + fast_trial / 16 : size;
            }
            miss_bound = std::min({size - k, trial_at, until});
          } else {
            miss_bound = size - k;
          }
        }
      }
      if (i > anchor) o = write_literals<Format>(in, size, anchor, i, out, o);
    } else {
      enter(i, true);
    }
    last = i - p;
    o += Format::write_match_token(out, o, length, last);
    const uint32_t end = i + length;
    // At the fastest level, the positions inside a short match enter the
    // short table alone: later long matches come mostly from positions
    // inside long ones, which still enter both (measured on pp: 1.055 times
    // as fast, 0.6% larger).
    const bool long_inside = !long_after_short || length == Format::fast_longest;
    for (uint32_t q = i + inner_step; q < end && size - q >= k; q += inner_step) {
      enter(q, long_inside);
    }
    i = anchor = end;
    // A repeat that goes on at the same distance, as runs of one byte and
    // short lines do, takes its tokens in a loop of its own, without
    // entering what it covers: LZ4 takes such a repeat as one match.
    if (length == Format::fast_longest) {
      constexpr uint32_t n = Format::fast_longest;
      uint32_t q = i;
      while (size - q >= n && same_key<n>(in + q, in + q - last)) {
        o += Format::write_match_token(out, o, n, last);
        q += n;
      }
      if (q != i) {
        enter(q - n, true);
        i = anchor = q;
      }
    }
  }
end:
  o = write_literals<Format>(in, size, anchor, size, out, o);
  return Format::finish_stream(out, o);
}

// Where pp's fastest level finds few long matches that its short key's
// candidates do not give, as on text, it goes on without its long table, a
// fifth less time for a few more short tokens; where the long table finds
// them, on records and images, it keeps it. A sample of long_sample bytes
// with the table tells what it gains there: one long match the short
// candidates missed in every long_gain_share bytes of stream or fewer, and
// the next long_rest bytes keep the table; fewer, and the next stretch goes
// without it, long_sample bytes at first and twice as long after each
// sample that finds the same, up to long_rest.
constexpr uint32_t long_sample = 32u << 10;
constexpr uint32_t long_rest = 224u << 10;
constexpr uint32_t long_gain_share = 256;

// The fast parse of in[0, size) into out, which holds worst_case_stream_size
// (size) bytes and the format's pad, and its length; or size, with out
// holding nothing of use, where the first quarter, fast_trial bytes at
// least, saved next to nothing: a frame then stores the block as it is, as
// it stores any block its stream does not shrink. Format gives
// fast_key_length, the bytes its short key reads (4 or 8), and
// fast_match(in, size, i, p), the length of the match at i from p (0 for
// none), which checks the distance and the bytes. small: the input is under
// small_fast_input, known when compiled, so that the loop over misses keeps
// a register more (measured: 1.04 times as fast).
template <class Format, parse_level level, bool small>
[[gnu::noinline]] uint32_t fast_compress(const uint8_t* in, uint32_t size, uint8_t* out,
                                         fast_table& t) {
  constexpr bool two_keys = Format::fast_long_length != 0;
  fast_cursor x{};
  // A small input is one sample, with the long table.
  if constexpr (two_keys && level == parse_level::fastest && !small) {
    bool sampling = true, longs = true;
    uint32_t until = long_sample;
    uint32_t rest = long_sample;  // the next stretch without the long table
    for (;;) {
      const uint32_t from = x.o;
      x.gained = 0;
      const uint32_t r =
          longs ? fast_stretch<Format, level, small, true>(in, size, out, t, x, until)
                : fast_stretch<Format, level, small, false>(in, size, out, t, x, until);
      if (r != stretch_reached) return r;
      longs = !sampling || uint64_t(x.gained) * long_gain_share >= x.o - from;
      uint32_t next = long_sample;
      if (sampling) {
        next = longs ? long_rest : rest;
        rest = longs ? long_sample : std::min(2 * rest, long_rest);
      }
      until = size - x.i > next ? x.i + next : size;
      sampling = !sampling;
    }
  }
  return fast_stretch<Format, level, small, true>(in, size, out, t, x, size);
}

// The fast parse of an input of any size.
template <class Format, parse_level level>
uint32_t fast_compress_sized(const uint8_t* in, uint32_t size, uint8_t* out, fast_table& t) {
  return size < small_fast_input ? fast_compress<Format, level, true>(in, size, out, t)
                                 : fast_compress<Format, level, false>(in, size, out, t);
}

// ---- Every level behind one call.

// The nearest parse, a function of its own: each level's loop is laid out
// apart, so that a change to one does not move another's.
template <class Format>
[[gnu::noinline]] uint32_t nearest_compress(const uint8_t* in, uint32_t size, uint8_t* out,
                                            void* work) {
  using finder = nearest_finder<Format>;
  using state = typename finder::state;
  static_assert(sizeof(state) <= level_work_size, "the work area holds the chains");
  using far_index = typename Format::far_nearest_index;
  if constexpr (!std::is_same_v<far_index, typename Format::nearest_index>) {
    if (size >= far_index::grows_from) {
      using long_input_finder = nearest_finder<Format, far_index>;
      return greedy_compress<Format, long_input_finder>(
          in, size, out, *new (work) typename long_input_finder::state);
    }
  }
  return greedy_compress<Format, finder>(in, size, out, *new (work) state);
}

// The stream of in[0, size) at a level, into out as compress_buffer's, with
// work of level_work_size bytes.
template <class Format>
uint32_t compress_at_level(const uint8_t* in, uint32_t size, uint8_t* out, void* work,
                           parse_level level) {
  if (level == parse_level::exact) return greedy_compress_in<Format>(in, size, out, work);
  if (level == parse_level::nearest) return nearest_compress<Format>(in, size, out, work);
  static_assert(sizeof(fast_table) <= level_work_size, "the work area holds the table");
  fast_table& t = *new (work) fast_table;
  if (level == parse_level::fastest)
    return fast_compress_sized<Format, parse_level::fastest>(in, size, out, t);
  return fast_compress_sized<Format, parse_level::fast>(in, size, out, t);
}

}  // namespace tolvarine
