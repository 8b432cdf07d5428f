// Streams in pieces against one call over the whole buffer: the encoders
// write the same stream and the decoders give the same output and report the
// same bad token, however the input and the output are cut. Every piece and
// every output room lies against pages that may not be touched, so that a
// byte read or written outside them ends the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fenced.h"
#include "tests/support/formats.h"
#include "tests/support/test_data.h"
#include "tolvarine.hpp"

namespace tolvarine {
namespace {

using test::bytes;
using test::cat;
using test::random_bytes;
using test::repeat;
using test::text;
using test::words;

#define STREAM_FORMAT(F, ID)                                           \
  struct F##_format {                                                  \
    using encoder = F::encoder;                                        \
    using decoder = F::decoder;                                        \
    static constexpr auto compress = tolvarine_##F##_compress;         \
    static constexpr auto decompress = tolvarine_##F##_decompress;     \
    static constexpr auto decoded_size = tolvarine_##F##_decoded_size; \
  };
TOLVARINE_FORMATS(STREAM_FORMAT)
#undef STREAM_FORMAT

template <class F>
bytes one_call_stream(const bytes& in) {
  bytes out(tolvarine_compress_bound(in.size()) + 1);
  out.resize(F::compress(in.data(), in.size(), out.data()));
  return out;
}

// Where a piece ends: the next cut, or the end.
using cuts = std::vector<size_t>;

// Output room of each call: room(k) for the k-th call.
using room_fn = size_t (*)(size_t call);
size_t ample_room(size_t) { return 1 << 20; }
size_t one_byte(size_t) { return 1; }
size_t some_room(size_t call) { return (call * 7919) % 300; }  // 0 now and then
// 1 byte to 64 KiB: from 4 KiB, once a call has given a window, the decoders
// write straight into the room.
size_t rooms_of_every_size(size_t call) {
  constexpr size_t sizes[] = {1, 2, 15, 16, 17, 300, 4096, 65536};
  return sizes[(call * 7919) % std::size(sizes)];
}

// Where the calls find their pieces: each input piece and each output room
// is copied against a fence, at one end and then the other.
class fenced_pieces {
 public:
  const uint8_t* input(const uint8_t* src, size_t n) { return in_.hold(src, n, flip()); }
  uint8_t* output(size_t n) { return out_.place(n, flip()); }

 private:
  bool flip() { return at_end_ = !at_end_; }
  test::fenced in_{4 << 20};   // the longest input
  test::fenced out_{1 << 20};  // ample_room
  bool at_end_ = false;
};

fenced_pieces& pieces() {
  static fenced_pieces p;
  return p;
}

// Feeds the pieces, then finishes, with the output's room per call as room
// gives it. Checks that the encoder takes every piece whole once the output
// has had room.
template <class F>
bytes encode_in_pieces(typename F::encoder& e, const bytes& in, const cuts& at, room_fn room) {
  bytes stream;
  size_t call = 0;
  auto flush_into = [&](auto&& step) {
    for (;;) {
      const size_t n = room(call++);
      tolvarine_output out = {pieces().output(n), n, 0};
      const int64_t waiting = step(out);
      EXPECT_GE(waiting, 0) << tolvarine_error_name(waiting);
      const uint8_t* written = static_cast<const uint8_t*>(out.dst);
      stream.insert(stream.end(), written, written + out.pos);
      if (waiting == 0 && step.done()) return;
    }
  };
  size_t start = 0;
  cuts ends = at;
  ends.push_back(in.size());
  for (const size_t end : ends) {
    tolvarine_input piece = {pieces().input(in.data() + start, end - start), end - start, 0};
    struct {
      typename F::encoder& e;
      tolvarine_input& piece;
      int64_t operator()(tolvarine_output& out) { return e.compress(out, piece); }
      bool done() const { return piece.pos == piece.size; }
    } step{e, piece};
    flush_into(step);
    start = end;
  }
  struct {
    typename F::encoder& e;
    int64_t operator()(tolvarine_output& out) { return e.finish(out); }
    bool done() const { return true; }
  } finish{e};
  flush_into(finish);
  return stream;
}

struct decoded {
  bytes out;
  int64_t result;  // 0, or the error code of the bad token
};

template <class F>
decoded decode_in_pieces(typename F::decoder& d, const bytes& stream, const cuts& at,
                         room_fn room) {
  decoded r = {{}, 0};
  size_t call = 0;
  size_t start = 0;
  cuts ends = at;
  ends.push_back(stream.size());
  for (size_t k = 0; k <= ends.size(); k++) {
    const bool finishing = k == ends.size();
    const size_t length = finishing ? 0 : ends[k] - start;
    tolvarine_input piece = {pieces().input(stream.data() + start, length), length, 0};
    for (;;) {
      const size_t n = room(call++);
      tolvarine_output out = {pieces().output(n), n, 0};
      const int64_t result = finishing ? d.finish(out) : d.decompress(out, piece);
      const uint8_t* written = static_cast<const uint8_t*>(out.dst);
      r.out.insert(r.out.end(), written, written + out.pos);
      if (result < 0) {
        r.result = result;
        return r;
      }
      // A positive result with room left is what a cut token still needs,
      // which only the end of a piece leaves.
      const bool room_left = out.pos < out.size;
      if (result > 0 && room_left) {
        EXPECT_EQ(piece.pos, piece.size);
      }
      if (finishing) {
        EXPECT_TRUE(result == 0 || !room_left);
      }
      if (piece.pos == piece.size && (result == 0 || room_left)) break;
    }
    if (!finishing) start = ends[k];
  }
  return r;
}

// The one-call decoder's answer: its output, or the output of the tokens
// before the bad one and its offset.
template <class F>
decoded one_call_decode(const bytes& stream) {
  const int64_t size = F::decoded_size(stream.data(), stream.size());
  if (size >= 0) {
    bytes out(size_t(size) + 1);
    EXPECT_EQ(F::decompress(stream.data(), stream.size(), out.data(), out.size()), size);
    out.resize(size_t(size));
    return {out, 0};
  }
  EXPECT_EQ(tolvarine_error_kind(size), TOLVARINE_ERROR_MALFORMED);
  const size_t bad = size_t(tolvarine_error_offset(size));
  const int64_t before = F::decoded_size(stream.data(), bad);
  EXPECT_GE(before, 0);
  bytes out(static_cast<size_t>(before));
  EXPECT_EQ(F::decompress(stream.data(), bad, out.data(), out.size()), before);
  return {out, size};
}

template <class F>
class Streams : public testing::Test {};
#define STREAM_FORMAT_TYPE(F, ID) , F##_format
using formats =
    test::types_after_void<testing::Types, void TOLVARINE_FORMATS(STREAM_FORMAT_TYPE)>::types;
#undef STREAM_FORMAT_TYPE
TYPED_TEST_SUITE(Streams, formats);

// Short inputs with matches of every kind near their ends, where the
// held-back bytes and the last run are decided.
std::vector<bytes> short_inputs() {
  return {
      {},
      text("a"),
      repeat(7, 'x'),
      repeat(20, 0),
      text("abcdefghabcdefghxy"),
      cat({repeat(16, 'A'), text("0123"), repeat(16, 'A')}),
      cat({words(60, 1), repeat(5, 'q')}),
      cat({random_bytes(40, 2), random_bytes(40, 2)}),
  };
}

TYPED_TEST(Streams, EveryCutIntoTwoAndThreeGivesOneCallsBytes) {
  using F = TypeParam;
  typename F::encoder e;
  typename F::decoder d;
  for (const bytes& in : short_inputs()) {
    const bytes stream = one_call_stream<F>(in);
    const size_t n = in.size();
    for (size_t a = 0; a <= n; a++) {
      for (size_t b = a; b <= n; b++) {
        e.reset();
        ASSERT_EQ(encode_in_pieces<F>(e, in, {a, b}, ample_room), stream)
            << "input of " << n << " cut at " << a << " and " << b;
      }
    }
    for (size_t a = 0; a <= stream.size(); a++) {
      for (size_t b = a; b <= stream.size(); b++) {
        d.reset();
        const decoded r = decode_in_pieces<F>(d, stream, {a, b}, ample_room);
        ASSERT_EQ(r.result, 0);
        ASSERT_EQ(r.out, in) << "stream of " << stream.size() << " cut at " << a << " and " << b;
      }
    }
  }
}

// Corpus files, where the benchmark corpus sits beside the project, else
// generated stand-ins; each cut to its first 3 MiB.
std::vector<bytes> long_inputs() {
  std::vector<bytes> inputs;
  const std::string dir = std::string(TOLVARINE_SOURCE_DIR) + "/../shared/corpus/";
#if !defined(_WIN32)  // where xz may be run through popen
  for (const char* name : {"alice29.txt", "kennedy.xls", "dickens", "fireworks.jpeg", "nci"}) {
    const std::string command = "xz -dc '" + dir + name + ".xz' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) continue;
    bytes b(3 << 20);
    b.resize(std::fread(b.data(), 1, b.size(), pipe));
    pclose(pipe);
    if (!b.empty()) inputs.push_back(b);
  }
#endif
  if (inputs.empty()) {
    inputs.push_back(words(2 << 20, 3));
    inputs.push_back(cat({random_bytes(300000, 4), words(500000, 5)}));
  }
  // Long matches alone for longer than the input buffer holds, then a needle
  // that only the short keys of the plus-plus format find in them.
  inputs.push_back(cat({random_bytes(1000, 13), repeat(700000, 0), text("ABCD"), repeat(4, 0),
                        random_bytes(100000, 14)}));
  return inputs;
}

// Cuts of 1 byte to 100 KiB, the short ones more often.
cuts random_cuts(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  cuts at;
  for (size_t pos = 0;;) {
    const uint32_t bits = rng() % 18;
    pos += 1 + rng() % std::min<size_t>(100 * 1024, size_t(1) << bits);
    if (pos >= n) return at;
    at.push_back(pos);
  }
}

TYPED_TEST(Streams, RandomPiecesOfRealFilesGiveOneCallsBytes) {
  using F = TypeParam;
  typename F::encoder e;
  typename F::decoder d;
  uint32_t seed = 1;
  for (const bytes& in : long_inputs()) {
    const bytes stream = one_call_stream<F>(in);
    e.reset();
    EXPECT_EQ(encode_in_pieces<F>(e, in, random_cuts(in.size(), seed++), some_room), stream);
    d.reset();
    const decoded r = decode_in_pieces<F>(d, stream, random_cuts(stream.size(), seed++), some_room);
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(r.out == in) << "a stream of " << stream.size() << " bytes";
  }
}

// Over an input that passes the encoder's buffer twice, pieces of 1 byte to
// 100 KiB and rooms of 1 byte to 64 KiB.
TYPED_TEST(Streams, RoomsOfEverySize) {
  using F = TypeParam;
  const bytes in = cat({words(300000, 15), random_bytes(70000, 16), words(400000, 17),
                        repeat(5000, 'r'), random_bytes(300, 18), words(600, 19)});
  const bytes stream = one_call_stream<F>(in);
  typename F::encoder e;
  typename F::decoder d;
  for (uint32_t seed = 1; seed <= 3; seed++) {
    e.reset();
    EXPECT_EQ(encode_in_pieces<F>(e, in, random_cuts(in.size(), seed), rooms_of_every_size),
              stream);
    d.reset();
    const decoded r =
        decode_in_pieces<F>(d, stream, random_cuts(stream.size(), seed + 10), rooms_of_every_size);
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(r.out == in) << "seed " << seed;
  }
}

TYPED_TEST(Streams, OutputRoomOfOneByteAtATime) {
  using F = TypeParam;
  const bytes in = cat({words(30000, 6), random_bytes(2000, 7), repeat(3000, 'z'), text("end")});
  const bytes stream = one_call_stream<F>(in);
  typename F::encoder e;
  EXPECT_EQ(encode_in_pieces<F>(e, in, {100, 20000, 20001}, one_byte), stream);
  typename F::decoder d;
  const decoded r = decode_in_pieces<F>(d, stream, {1, 2, 5000}, one_byte);
  EXPECT_EQ(r.result, 0);
  EXPECT_TRUE(r.out == in);
}

// Damaged and truncated streams: the same bad token as one call, and the
// same output before it, for pieces of several sizes.
TYPED_TEST(Streams, BadTokensAtOneCallsOffset) {
  using F = TypeParam;
  const bytes in = cat({words(40000, 8), random_bytes(3000, 9), words(20000, 10)});
  const bytes stream = one_call_stream<F>(in);
  std::vector<bytes> streams;
  for (size_t cut : {size_t(1), size_t(2), size_t(3), stream.size() / 2 + 1, stream.size() - 1}) {
    streams.emplace_back(stream.begin(), stream.begin() + cut);
  }
  std::mt19937 rng(11);
  for (int k = 0; k < 40; k++) {
    bytes damaged = stream;
    for (int hits = 0; hits < 3; hits++)
      damaged[rng() % damaged.size()] ^= uint8_t(1 + rng() % 255);
    streams.push_back(damaged);
  }
  streams.push_back({0xFF, 0xFF, 0xFF, 0xFF});  // a first token that reaches before the output
  typename F::decoder d;
  for (const bytes& s : streams) {
    const decoded expected = one_call_decode<F>(s);
    for (const cuts& at : {cuts{}, cuts{1}, random_cuts(s.size(), uint32_t(s.size()))}) {
      for (const room_fn room : {some_room, rooms_of_every_size}) {
        d.reset();
        const decoded r = decode_in_pieces<F>(d, s, at, room);
        ASSERT_EQ(r.result, expected.result) << "a stream of " << s.size() << " bytes";
        ASSERT_TRUE(r.out == expected.out)
            << r.out.size() << " vs " << expected.out.size() << " at " << at.size();
      }
    }
  }
}

TYPED_TEST(Streams, ABadStreamStaysBadAndAFinishedOneTakesNoInput) {
  using F = TypeParam;
  typename F::decoder d;
  const bytes bad = {0xFF, 0xFF};
  uint8_t room[16];
  tolvarine_input in = {bad.data(), bad.size(), 0};
  tolvarine_output out = {room, sizeof room, 0};
  const int64_t malformed_at_0 = d.decompress(out, in);
  EXPECT_EQ(tolvarine_error_kind(malformed_at_0), TOLVARINE_ERROR_MALFORMED);
  EXPECT_EQ(tolvarine_error_offset(malformed_at_0), 0u);
  EXPECT_EQ(d.finish(out), malformed_at_0);
  d.reset();
  in.pos = 0;
  EXPECT_EQ(d.finish(out), 0);  // an empty stream is whole

  typename F::encoder e;
  const bytes data = text("some bytes");
  tolvarine_input piece = {data.data(), data.size(), 0};
  EXPECT_EQ(e.compress(out, piece), 0);
  while (e.finish(out) != 0) out.pos = 0;
  piece.pos = 0;
  EXPECT_EQ(tolvarine_error_kind(e.compress(out, piece)), TOLVARINE_ERROR_FINISHED);
  EXPECT_EQ(piece.pos, 0u);
  e.reset();
  EXPECT_EQ(e.compress(out, piece), 0);
  EXPECT_EQ(piece.pos, data.size());
}

// Nothing is held back but what depends on input not yet seen: after a
// piece, the stream so far is the one-call stream up to the last token that
// the held-back bytes and the open run cannot change.
TYPED_TEST(Streams, HoldsBackOnlyWhatLaterInputDecides) {
  using F = TypeParam;
  // Long matches and no open run: a repeat of what came before.
  bytes in;
  const bytes head = random_bytes(100, 12);
  for (int k = 0; k < 80; k++) in = cat({in, head});
  const bytes stream = one_call_stream<F>(in);
  typename F::encoder e;
  bytes room(stream.size() + 64);
  tolvarine_output out = {room.data(), room.size(), 0};
  tolvarine_input piece = {in.data(), in.size() - 1000, 0};
  ASSERT_EQ(e.compress(out, piece), 0u);
  // All but the last 15 bytes at most are matched and written: the stream so
  // far is that of the piece alone less its last run of those bytes.
  const bytes whole_head = one_call_stream<F>(bytes(in.begin(), in.end() - 1000));
  EXPECT_GE(out.pos + 1 + 15 + 1, whole_head.size());
  EXPECT_TRUE(std::equal(room.begin(), room.begin() + out.pos, stream.begin()));
}

// A flush writes out all the input so far: the stream up to it decodes,
// whole, to that input, and the encoder goes on; the stream with its flushes
// decodes to the whole input. Flushes in a row, an empty flush, and one
// with a room of one byte a call, as well as one after the end.
TYPED_TEST(Streams, AFlushWritesOutAllTheInputSoFar) {
  using F = TypeParam;
  const bytes input =
      cat({words(30000, 8), random_bytes(500, 9), repeat(2000, 'z'), words(9000, 10)});
  std::mt19937 rng(3);
  for (size_t room_size : {size_t(1), size_t(300), size_t(1) << 20}) {
    typename F::encoder e;
    bytes stream;
    auto take = [&](auto&& step) {
      for (int guard = 0; guard < 1 << 22; guard++) {
        bytes room(room_size);
        tolvarine_output out = {room.data(), room.size(), 0};
        const int64_t waiting = step(out);
        ASSERT_GE(waiting, 0) << tolvarine_error_name(waiting);
        stream.insert(stream.end(), room.begin(), room.begin() + out.pos);
        if (waiting == 0 && out.pos < out.size) return;
      }
      FAIL() << "no end";
    };
    size_t at = 0;
    while (at < input.size()) {
      const size_t n = std::min<size_t>(input.size() - at, 1 + rng() % 5000);
      tolvarine_input piece = {input.data() + at, n, 0};
      take([&](tolvarine_output& out) { return e.compress(out, piece); });
      ASSERT_EQ(piece.pos, n);
      at += n;
      for (int flushes = 0; flushes < (at % 3 == 0 ? 2 : 1); flushes++) {
        take([&](tolvarine_output& out) { return e.flush(out); });
      }
      bytes decoded(at + 64);
      const int64_t r = F::decompress(stream.data(), stream.size(), decoded.data(), decoded.size());
      ASSERT_EQ(r, int64_t(at)) << tolvarine_error_name(r) << " after " << at;
      ASSERT_TRUE(std::equal(input.begin(), input.begin() + at, decoded.begin()));
    }
    take([&](tolvarine_output& out) { return e.finish(out); });
    take([&](tolvarine_output& out) { return e.flush(out); });  // nothing after the end
    bytes decoded(input.size());
    ASSERT_EQ(F::decompress(stream.data(), stream.size(), decoded.data(), decoded.size()),
              int64_t(input.size()));
    EXPECT_EQ(decoded, input);
  }
}

// A piece that ends inside a token says so: the bytes of input that token
// still needs, with room left in the output; finishing there is malformed at
// that token.
TYPED_TEST(Streams, ACutTokenSaysWhatItNeeds) {
  using F = TypeParam;
  const bytes input = cat({text("abcdefghij"), words(3000, 4)});
  const bytes stream = one_call_stream<F>(input);
  typename F::decoder d;
  std::vector<uint8_t> room(input.size() + 64);
  for (size_t cut = 1; cut < 40; cut++) {
    d.reset();
    tolvarine_input in = {stream.data(), cut, 0};
    tolvarine_output out = {room.data(), room.size(), 0};
    const int64_t r = d.decompress(out, in);
    ASSERT_GE(r, 0) << cut;
    EXPECT_EQ(in.pos, cut);
    if (r == 0) continue;  // the cut falls between tokens
    // The rest of the token, r bytes, makes it whole.
    tolvarine_input rest = {stream.data() + cut, size_t(r), 0};
    const size_t before = out.pos;
    EXPECT_EQ(d.decompress(out, rest), 0) << cut;
    EXPECT_GT(out.pos, before);
    d.reset();
    in.pos = 0;
    out.pos = 0;
    d.decompress(out, in);
    const int64_t cut_off = d.finish(out);
    EXPECT_EQ(tolvarine_error_kind(cut_off), TOLVARINE_ERROR_MALFORMED) << cut;
  }
}

// Bad pieces are refused and left as they were: a position past its size, a
// null pointer with a size, input and output that overlap, a null state.
TYPED_TEST(Streams, MisuseRefusedAndPiecesKept) {
  using F = TypeParam;
  typename F::encoder e;
  typename F::decoder d;
  uint8_t buffer[256] = {};
  const bytes data = text("some bytes, some bytes, some bytes");
  struct row {
    const char* what;
    tolvarine_input in;
    tolvarine_output out;
  };
  const row rows[] = {
      {"input pos past size", {data.data(), 4, 5}, {buffer, 64, 0}},
      {"output pos past size", {data.data(), 4, 0}, {buffer, 64, 65}},
      {"null input with a size", {nullptr, 4, 0}, {buffer, 64, 0}},
      {"null output with a size", {data.data(), 4, 0}, {nullptr, 64, 0}},
      {"output over the input", {buffer + 32, 64, 0}, {buffer, 64, 0}},
      {"input over the output", {buffer, 64, 0}, {buffer + 63, 64, 0}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    for (int which = 0; which < 2; which++) {
      tolvarine_input in = r.in;
      tolvarine_output out = r.out;
      const int64_t got = which == 0 ? e.compress(out, in) : d.decompress(out, in);
      EXPECT_EQ(tolvarine_error_kind(got), TOLVARINE_ERROR_ARGUMENT);
      EXPECT_TRUE(in.src == r.in.src && in.size == r.in.size && in.pos == r.in.pos);
      EXPECT_TRUE(out.dst == r.out.dst && out.size == r.out.size && out.pos == r.out.pos);
    }
  }
  tolvarine_output bad_out = {buffer, 8, 9};
  EXPECT_EQ(tolvarine_error_kind(e.finish(bad_out)), TOLVARINE_ERROR_ARGUMENT);
  EXPECT_EQ(tolvarine_error_kind(d.finish(bad_out)), TOLVARINE_ERROR_ARGUMENT);
  EXPECT_EQ(bad_out.pos, 9u);
  // The streams go on as if the refused calls had not been made.
  const bytes stream = one_call_stream<F>(data);
  EXPECT_EQ(encode_in_pieces<F>(e, data, {}, some_room), stream);
  const decoded back = decode_in_pieces<F>(d, stream, {}, some_room);
  EXPECT_EQ(back.out, data);
}

}  // namespace
}  // namespace tolvarine
