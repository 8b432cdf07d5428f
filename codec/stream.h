// Streams in pieces: an encoder and a decoder that take their input and give
// their output in pieces of any size, and write and read the bytes of one
// call over the whole input, in memory of a fixed size however long the
// stream.
//
// The encoder keeps the input in a buffer that holds the window behind the
// parse and the bytes ahead of it, and runs the greedy loop of one call over
// it with the same index. A position is parsed once the longest probe's
// bytes from it are in hand, so that its match is the one the whole input
// gives; the last few positions wait for more input or for the end. When the
// buffer is full, the bytes before the window are dropped and every position
// moves back by a multiple of 2^16, the index's with them, so positions never
// pass 32 bits however long the stream. Tokens go straight to the caller's
// output while it has room for the largest step, else to a small staging
// buffer that drains into the output as it comes.
//
// The decoder decodes whole tokens into a buffer that keeps the last window
// of output behind it, with the one-call decoder's loops and checks, and
// gives the caller its output from there. A token cut by the end of an input
// piece waits in a carry of its own until the rest of it comes.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/core.h"
#include "codec/decoder_loops.h"
#include "codec/full_runs.h"
#include "codec/greedy.h"

namespace tolvarine {

// A step of the greedy loop writes at most a full run's header and literals
// and a match token, and its block copies up to 31 bytes past them.
constexpr uint32_t step_room = 1 + longest_literal_run + 2 + 31;

// Positions move back by multiples of this, which every index ring divides.
constexpr uint32_t rebase_unit = 1u << 16;

// The encoder's input buffer: room for a window and a rebase unit behind the
// parse, and enough more that a drop moves few bytes for many taken in.
constexpr uint32_t stream_input_room = 4 * rebase_unit;

// Room of the staging buffer, for output that the caller has no room for.
constexpr uint32_t staging_room = 1024;

// Bytes in hand and parse state of an encoder. The index comes first, so
// that it keeps the alignment of the block it is in.
template <class Format, class Finder = default_finder<Format>>
struct stream_encoder {
  typename Finder::state finder;
  uint64_t written;  // stream bytes made so far, staged ones included
  uint32_t in_hand;  // input bytes in hand: in[0, in_hand)
  uint32_t i;        // next position to parse
  uint32_t pending;  // literals of the open run, the bytes before i
  uint32_t staged;   // staging[sent, staged) waits for the caller's room
  uint32_t sent;
  bool started;      // the index is started
  bool small_index;  // for less than a window, which the input has not passed
  bool done;         // the stream is finished
  uint8_t staging[staging_room];
  uint8_t in[stream_input_room];
};

template <class Format, class Finder>
void reset_encoder(stream_encoder<Format, Finder>& e) {
  e.written = 0;
  e.in_hand = 0;
  e.i = 0;
  e.pending = 0;
  e.staged = 0;
  e.sent = 0;
  e.started = false;
  e.small_index = false;
  e.done = false;
}

// Drops the input before the window behind the parse, by a multiple of
// rebase_unit.
template <class Format, class Finder>
void drop_old_input(stream_encoder<Format, Finder>& e) {
  constexpr uint32_t behind = Format::window_size + 64;
  if (e.i < behind + rebase_unit) return;
  const uint32_t shift = (e.i - behind) & ~(rebase_unit - 1);
  Finder::rebase(e.finder, e.in, e.i, shift);
  std::memmove(e.in, e.in + shift, e.in_hand - shift);
  e.in_hand -= shift;
  e.i -= shift;
}

// The greedy loop from the encoder's position while it is below stop, and
// as far as out's room surely holds the tokens: a match token takes 2 bytes
// for at least 4 input bytes, and a literal at most 1 + 1/127, beside the
// run left open before, the block copies' 31 bytes and a last match. Returns
// the bytes written to out, which has at least step_room.
template <class Format, class Finder>
uint32_t parse_some(stream_encoder<Format, Finder>& e, uint32_t stop, uint8_t* out, uint32_t room) {
  const uint32_t fits = e.i + (room - step_room) / 2;
  no_progress progress;
  uint32_t o = 0;
  greedy_run<Format, Finder>(e.in, e.in_hand, out, stop < fits ? stop : fits, e.finder, progress,
                             e.i, o, e.pending);
  return o;
}

// The last run and the format's finish, once every position is parsed: at
// most a full run and a pad byte.
template <class Format, class Finder>
uint32_t finish_some(stream_encoder<Format, Finder>& e, uint8_t* out) {
  uint32_t o = 0;
  if (e.pending != 0) o = close_run<Format>(e.in, e.in_hand, e.i, out, 0, e.pending);
  e.pending = 0;
  // The format's finish depends on the whole stream's length alone, so it is
  // run on a stand-in of that length's parity, and what it appends is
  // copied.
  uint8_t stand_in[2];
  const uint32_t parity = uint32_t((e.written + o) & 1);
  const uint32_t extra = Format::finish_stream(stand_in, parity) - parity;
  for (uint32_t k = 0; k < extra; k++) out[o++] = stand_in[parity + k];
  return o;
}

// A piece of input and of output as the caller hands them, and how far each
// has been used.
struct stream_pieces {
  const uint8_t* src;
  size_t src_size;
  size_t src_pos;
  uint8_t* dst;
  size_t dst_size;
  size_t dst_pos;
};

// Gives the caller up to n bytes from src, as far as its room goes, and
// returns how many.
inline uint32_t give_bytes(stream_pieces& p, const uint8_t* src, uint32_t n) {
  const size_t room = p.dst_size - p.dst_pos;
  const uint32_t k = n < room ? n : uint32_t(room);
  copy_bytes(p.dst + p.dst_pos, src, k);
  p.dst_pos += k;
  return k;
}

// Gives the caller what the staging buffer holds, as far as its room goes.
// True when the staging buffer is empty.
template <class E>
bool drain_staging(E& e, stream_pieces& p) {
  e.sent += give_bytes(p, e.staging + e.sent, e.staged - e.sent);
  if (e.sent < e.staged) return false;
  e.sent = e.staged = 0;
  return true;
}

// What an encoding call does once it has taken its input: no more, write
// all of it out as far as a stream can stop there and go on (the positions
// in hand parsed as at an end, the open run closed), or end the stream.
enum class encode_end { more, flush, finish };

// Takes in input and writes the stream as far as the output's room goes;
// flushing or finishing, as encode_end says, once all the input is in.
// Returns the bytes made that wait for room in the output: 0 when it has
// taken all the input, and when flushing or finishing, written all of it.
// A stream flushed on the way decodes to the same bytes; only one without
// flushes is byte for byte the one call's.
template <class Format, class Finder>
size_t encode_pieces(stream_encoder<Format, Finder>& e, stream_pieces& p, encode_end end) {
  constexpr uint32_t probe = Format::probe_length;
  const bool finishing = end != encode_end::more;
  for (;;) {
    if (!drain_staging(e, p)) return e.staged - e.sent;
    if (e.done) return 0;
    if (end == encode_end::flush && p.src_pos == p.src_size && e.i == e.in_hand && e.pending == 0) {
      return 0;
    }
    if (p.src_pos < p.src_size) {
      if (e.in_hand == stream_input_room) drop_old_input(e);
      const size_t left = p.src_size - p.src_pos;
      const uint32_t k =
          uint32_t(left < stream_input_room - e.in_hand ? left : stream_input_room - e.in_hand);
      copy_bytes(e.in + e.in_hand, p.src + p.src_pos, k);
      e.in_hand += k;
      p.src_pos += k;
    }
    const bool last = finishing && p.src_pos == p.src_size;
    // A position is parsed once all of its longest probe is in hand.
    const uint32_t stop = last ? e.in_hand : e.in_hand >= probe ? e.in_hand - probe + 1 : 0;
    if (e.i >= stop && !last) {
      if (p.src_pos == p.src_size) return 0;
      continue;
    }
    if (!e.started || (e.small_index && e.in_hand >= Format::window_size)) {
      // The index is sized for the input in hand, as one call sizes it for
      // its input: a short stream spares the fill of a table for a window.
      // Once a window is in hand, it starts again at a window's size from a
      // window before the parse, which answers as the index so far would.
      const uint32_t from = e.i > Format::window_size ? e.i - Format::window_size : 0;
      Finder::start(e.finder, e.in, e.in_hand, from);
      e.started = true;
      e.small_index = e.in_hand < Format::window_size;
    }
    Finder::extend(e.finder, e.in, e.in_hand);
    // Straight into the caller's output while it has as much room as the
    // staging buffer.
    const size_t room = p.dst_size - p.dst_pos;
    const bool direct = room >= staging_room;
    uint8_t* out = direct ? p.dst + p.dst_pos : e.staging;
    const uint32_t out_room = direct ? uint32_t(room < (1u << 30) ? room : 1u << 30) : staging_room;
    uint32_t o = parse_some(e, stop, out, out_room);
    if (last && e.i == e.in_hand && out_room - o >= step_room) {
      if (end == encode_end::finish) {
        o += finish_some(e, out + o);
        e.done = true;
      } else if (e.pending != 0) {
        o = close_run<Format>(e.in, e.in_hand, e.i, out, o, e.pending);
        e.pending = 0;
      }
    }
    e.written += o;
    if (direct) {
      p.dst_pos += o;
    } else {
      e.staged = o;
    }
  }
}

// Decoded output in hand and the decoder's place in the stream. The output
// buffer keeps the last window of output behind what is decoded next.
template <uint32_t window>
struct stream_decoder {
  uint64_t offset;   // stream offset of the next byte to decode, the carry's first
  uint64_t bad;      // 1 + the offset of a bad token, or 0
  uint32_t o;        // output in hand: out[0, o)
  uint32_t sent;     // out[0, sent) has been given
  uint32_t carried;  // bytes of a cut token in carry
  uint8_t carry[1 + longest_literal_run];
  uint8_t out[window + stream_input_room];
};

template <uint32_t window>
void reset_decoder(stream_decoder<window>& d) {
  d.offset = 0;
  d.bad = 0;
  d.o = 0;
  d.sent = 0;
  d.carried = 0;
}

// Gives the caller the decoded output in hand, as far as its room goes.
// True when all of it has been given.
template <uint32_t window>
bool give_output(stream_decoder<window>& d, stream_pieces& p) {
  d.sent += give_bytes(p, d.out + d.sent, d.o - d.sent);
  return d.sent == d.o;
}

// What the decoding calls return: the output bytes that wait for room; once
// none do, the error code of the first bad token if there is one, else the
// input bytes that a token cut by the end of the input still needs.
template <uint32_t (*token_length)(uint32_t), uint32_t window>
int64_t decoder_result(const stream_decoder<window>& d) {
  if (d.sent < d.o) return int64_t(d.o - d.sent);
  if (d.bad != 0) return error_code(malformed_stream, d.bad - 1);
  return d.carried != 0 ? int64_t(token_length(d.carry[0]) - d.carried) : 0;
}

// Keeps the last window of output, which ends at end, as the history of
// what is decoded next.
template <uint32_t window>
void keep_history(stream_decoder<window>& d, const uint8_t* end) {
  std::memcpy(d.out, end - window, window);
  d.o = d.sent = window;
}

// Decodes the input's whole tokens and gives the output as far as the
// output's room goes; at the end of the input, finishing, a token cut short
// is bad. The format comes as its token lengths in the stream and in the
// output, and its decoder.
//
// Output is decoded into the decoder's buffer and copied from there, but
// where the caller's output has room for much more than a window: there the
// first window's worth goes through the buffer, and from then on tokens
// decode straight into the caller's output, whose last window holds what
// matches reach back to. The last window of it is then kept as history.
template <uint32_t (*token_length)(uint32_t), uint32_t (*token_output)(uint32_t),
          bool (*decode_piece)(const uint8_t*, uint32_t, uint8_t*, uint32_t, position&),
          uint32_t window>
int64_t decode_pieces(stream_decoder<window>& d, stream_pieces& p, bool finishing) {
  constexpr uint32_t capacity = sizeof d.out;
  // Output is decoded into the buffer in rounds of at least this much room;
  // the output before it, a window of it kept, moves to the front between
  // them.
  constexpr uint32_t round_room = stream_input_room / 2;
  // Output room past a window from which tokens decode straight into it.
  constexpr uint32_t direct_room = 4096;
  constexpr uint32_t most_per_call = 1u << 30;
  const size_t first = p.dst_pos;
  for (;;) {
    // The output of the tokens before a bad one is all given before it is
    // reported.
    if (!give_output(d, p) || d.bad != 0) return decoder_result<token_length>(d);
    if (capacity - d.o < round_room) keep_history(d, d.out + d.o);
    position at = {0, d.o};
    if (d.carried != 0) {
      // The rest of a cut token first.
      const uint32_t need = token_length(d.carry[0]);
      const size_t left = p.src_size - p.src_pos;
      const uint32_t k = uint32_t(need - d.carried < left ? need - d.carried : left);
      copy_bytes(d.carry + d.carried, p.src + p.src_pos, k);
      d.carried += k;
      p.src_pos += k;
      if (d.carried < need) {
        if (finishing) d.bad = 1 + d.offset;
        return decoder_result<token_length>(d);
      }
      if (!decode_piece(d.carry, need, d.out, capacity, at)) {
        d.bad = 1 + d.offset;
        return decoder_result<token_length>(d);
      }
      d.o = at.o;
      d.offset += need;
      d.carried = 0;
      continue;
    }
    if (p.src_pos == p.src_size) return decoder_result<token_length>(d);
    const size_t left = p.src_size - p.src_pos;
    const uint32_t size = uint32_t(left < most_per_call ? left : most_per_call);
    const uint8_t* in = p.src + p.src_pos;
    const size_t given = p.dst_pos - first;
    const size_t room = p.dst_size - p.dst_pos;
    uint32_t limit;  // of at.o
    bool whole;
    if (given >= window && room >= direct_room) {
      // Straight into the caller's output, which ends in the last window.
      uint8_t* base = p.dst + p.dst_pos - window;
      limit = window + uint32_t(room < most_per_call ? room : most_per_call);
      at.o = window;
      whole = decode_piece(in, size, base, limit, at);
      p.dst_pos += at.o - window;
      keep_history(d, base + at.o);
    } else {
      // Into the buffer, as far as the output has room and a token more;
      // where it has room for the straight way, only until a window is
      // given.
      const size_t want =
          given < window && p.dst_size - first >= 2 * window + direct_room ? window - given : room;
      limit = want < capacity - d.o - longest_literal_run
                  ? d.o + uint32_t(want) + longest_literal_run
                  : capacity;
      whole = decode_piece(in, size, d.out, limit, at);
      d.o = at.o;
    }
    p.src_pos += at.i;
    d.offset += at.i;
    if (whole) continue;
    const uint32_t t = in[at.i];
    if (at.i + token_length(t) > size) {
      if (size == left) {
        // Cut by the end of the input: it waits for the rest.
        d.carried = size - at.i;
        std::memcpy(d.carry, in + at.i, d.carried);
        p.src_pos += d.carried;
        if (finishing) d.bad = 1 + d.offset;
      }
    } else if (at.o + token_output(t) <= limit) {
      d.bad = 1 + d.offset;
    }
    // Otherwise the token waits for room.
  }
}

}  // namespace tolvarine
