/*
 * Checks three stream formats by encoding inputs, decoding streams, and comparing both with exact
 * bytes, lengths and bad-token offsets. The small tables fix the byte layout of each format, and
 * the later tests push long inputs, window edges, buffer ends, chains of full literal runs and the
 * output capacity. Most tests go through the compress and decompress helpers below, which size the
 * buffers and turn a raw result into a value with its output. Decoding through the helper shares
 * one large buffer that keeps old contents between calls, so the helper copies the output out
 * before returning.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codec/decoder_loops.h"
#include "codec/full_runs.h"
#include "tests/support/formats.h"
#include "tests/support/reference.h"
#include "tests/support/test_data.h"
#include "tolvarine.h"

namespace tolvarine {
namespace {

using test::bytes;
using test::cat;
using test::counting;
using test::random_bytes;
using test::repeat;
using test::text;

using format = test::format_row;

// These are references into one table of formats, and the pointers used below are taken from them.
// That is what makes a test such as f == &seven_bit a valid way to ask which format is running.
const format& base = test::format_named("b");
const format& plus_plus = test::format_named("pp");
const format& seven_bit = test::format_named("pp7");
const format* const all_formats[] = {&base, &plus_plus, &seven_bit};

// Gives the encoder the full compress_bound of room, then cuts the vector to the length the
// encoder returned, so the result can be compared byte for byte with an expected stream.
bytes compress(const format& f, const bytes& input) {
  bytes out(compress_bound(input.size()));
  out.resize(f.compress_buffer(input.data(), static_cast<uint32_t>(input.size()), out.data()));
  return out;
}

// The decoding buffer of the full capacity, allocated once and never
// zero-filled.
uint8_t* decoding_buffer() {
  // The function-local static makes one allocation on the first call and hands the same block to
  // every later caller. A second decode overwrites the first, so a caller must read or copy its
  // output before decoding again.
  static uint8_t* buffer = static_cast<uint8_t*>(std::malloc(decoded_capacity));
  return buffer;
}

struct decoded {
  // Either the decoded length or a malformed value carrying the offset of the bad token; ask
  // is_malformed before using it as a length.
  uint32_t result;
  bytes output;
};

decoded decompress(const format& f, const bytes& stream) {
  uint8_t* out = decoding_buffer();
  const uint32_t r = f.decompress_buffer(stream.data(), static_cast<uint32_t>(stream.size()), out);
  // A malformed result is not a length, so it must not reach the range copy below. The output
  // stays empty and whatever was decoded before the bad token is dropped.
  if (is_malformed(r)) return {r, {}};
  return {r, bytes(out, out + r)};
}

struct encode_case {
  const char* what;
  bytes input;
  bytes stream;
};

// Decodes the stream written in the table, not the one the encoder just made. A wrong encoding
// therefore shows up as one failure and leaves the decoder checks meaningful.
void check_encodings(const format& f, const std::vector<encode_case>& cases) {
  for (const encode_case& c : cases) {
    EXPECT_EQ(compress(f, c.input), c.stream) << f.name << ": " << c.what;
    const decoded d = decompress(f, c.stream);
    EXPECT_EQ(d.result, c.input.size()) << f.name << ": " << c.what;
    EXPECT_EQ(d.output, c.input) << f.name << ": " << c.what;
  }
}

const bytes abcdefgh = text("abcdefgh");
const bytes high8 = counting(8, 0xF0);  // occurs nowhere in counting(128)

// In these streams an even byte heads a literal run and holds twice its count: 0x1E is 15
// literals. An odd byte is a whole match of 8 bytes, holding twice the distance less 8, plus one:
// 0x11 is distance 16 and 0xFF is 135, the farthest. A match needs 8 bytes behind and 8 ahead, so
// 15 equal bytes stay literal and 16 do not. A stream of odd length gets one 0x00 at its end.
TEST(SevenBitFormat, Encodings) {
  check_encodings(
      seven_bit,
      {
          {"empty", {}, {}},
          {"one byte", {0x41}, {0x02, 0x41}},
          {"two bytes get the pad byte", {0x41, 0x42}, {0x04, 0x41, 0x42, 0x00}},
          {"15 equal bytes stay literal", repeat(15, 7), cat({{0x1E}, repeat(15, 7)})},
          {"16 zero bytes", repeat(16, 0), cat({{0x10}, repeat(8, 0), {0x01}})},
          {"20 zero bytes", repeat(20, 0),
           cat({{0x10}, repeat(8, 0), {0x01, 0x08}, repeat(4, 0), {0x00}})},
          {"a to h twice", cat({abcdefgh, abcdefgh}), cat({{0x10}, abcdefgh, {0x01}})},
          {"a to h twice, then xy", cat({abcdefgh, abcdefgh, text("xy")}),
           cat({{0x10}, abcdefgh, {0x01, 0x04}, text("xy"), {0x00}})},
          {"leftmost candidate wins", cat({text("ABCDEFGH"), text("ABCDEFGH"), text("ABCDEFGH")}),
           cat({{0x10}, text("ABCDEFGH"), {0x01, 0x11, 0x00}})},
          {"127 literals", counting(127), cat({{0xFE}, counting(127)})},
          {"128 literals", counting(128), cat({{0xFE}, counting(127), {0x02, 0x7F}})},
          {"127 literals then a match", cat({counting(119, 0x80), abcdefgh, abcdefgh}),
           cat({{0xFE}, counting(119, 0x80), abcdefgh, {0x01, 0x00}})},
          {"distance 135", cat({high8, counting(127), high8}),
           cat({{0xFE}, high8, counting(119), {0x10}, counting(8, 119), {0xFF}})},
          {"distance 136 is out of the window", cat({high8, counting(128), high8}),
           cat({{0xFE}, high8, counting(119), {0x22}, counting(9, 119), high8})},
      });
}

// A byte below 0x80 is the count of a literal run. A match copies 8 bytes and takes two bytes: the
// top bit set, then the distance less 8 with its high part first, so 0x80 0x08 is distance 16. Of
// several equal candidates the leftmost is expected, hence the growing distances 8, 16 and 24 for
// 32 zero bytes. No pad byte is added.
TEST(BaseFormat, Encodings) {
  check_encodings(
      base, {
                {"empty", {}, {}},
                {"one byte", {0x41}, {0x01, 0x41}},
                {"hello", text("hello"), cat({{0x05}, text("hello")})},
                {"15 equal bytes stay literal", repeat(15, 7), cat({{0x0F}, repeat(15, 7)})},
                {"16 equal bytes", repeat(16, 0x41), cat({{0x08}, repeat(8, 0x41), {0x80, 0x00}})},
                {"24 equal bytes take the leftmost", repeat(24, 0x41),
                 cat({{0x08}, repeat(8, 0x41), {0x80, 0x00, 0x80, 0x08}})},
                {"20 zero bytes", repeat(20, 0),
                 cat({{0x08}, repeat(8, 0), {0x80, 0x00, 0x04}, repeat(4, 0)})},
                {"32 zero bytes", repeat(32, 0),
                 cat({{0x08}, repeat(8, 0), {0x80, 0x00, 0x80, 0x08, 0x80, 0x10}})},
                {"127 literals", counting(127), cat({{0x7F}, counting(127)})},
                {"128 literals", counting(128), cat({{0x7F}, counting(127), {0x01, 0x7F}})},
                {"127 literals then a match", cat({counting(119, 0x80), abcdefgh, abcdefgh}),
                 cat({{0x7F}, counting(119, 0x80), abcdefgh, {0x80, 0x00}})},
            });
}

// Literal headers hold twice the count. Matches are two bytes read low byte first, with the
// distance less 4 above two kind bits: 3 copies 4 bytes and 1 copies 16. So 0x13 0x00 is a short
// match at distance 8, since 0x13 is 4 * 4 + 3, and 0x71 0x00 is a long one at distance 32. With
// 32 zero bytes the long match becomes possible after 16 bytes of output, when 16 bytes lie behind
// and 16 ahead.
TEST(PlusPlusFormat, Encodings) {
  check_encodings(
      plus_plus,
      {
          {"empty", {}, {}},
          {"one byte", {0x41}, {0x02, 0x41}},
          {"7 equal bytes stay literal", repeat(7, 9), cat({{0x0E}, repeat(7, 9)})},
          {"abcd twice", text("abcdabcd"), cat({{0x08}, text("abcd"), {0x03, 0x00}})},
          {"16 equal bytes", repeat(16, 0x41),
           cat({{0x08}, repeat(4, 0x41), {0x03, 0x00, 0x13, 0x00, 0x23, 0x00}})},
          {"20 zero bytes", repeat(20, 0),
           cat({{0x08}, repeat(4, 0), {0x03, 0x00, 0x13, 0x00, 0x23, 0x00, 0x33, 0x00}})},
          {"32 zero bytes: the long match wins", repeat(32, 0),
           cat({{0x08}, repeat(4, 0), {0x03, 0x00, 0x13, 0x00, 0x23, 0x00, 0x31, 0x00}})},
          {"127 literals", counting(127), cat({{0xFE}, counting(127)})},
          {"128 literals", counting(128), cat({{0xFE}, counting(127), {0x02, 0x7F}})},
          {"long match at distance 32", cat({counting(16, 0x40), counting(16), counting(16, 0x40)}),
           cat({{0x40}, counting(16, 0x40), counting(16), {0x71, 0x00}})},
      });
}

// Window edges: a repeat at exactly the largest distance is found, one byte
// further it is not. The filler holds no repeated 4-byte string.
struct window_case {
  const format* f;
  // Count of bytes repeated at the end of the input; it equals the length of the match being
  // probed, so a hit consumes the repeat with one token.
  size_t needle;
  // Length of the filler as well: the repeat copies the filler's first bytes, so it starts exactly
  // this far after them.
  size_t distance;
  bytes tail;  // last stream bytes; empty when everything must stay literal
};

// The tails follow from the largest distance each token can hold. For the two-byte formats that is
// a 14-bit field: 16383 + 8 = 16391 in one and 16383 + 4 = 16387 in the other. The row at distance
// 300 checks the byte order too: 300 - 8 = 292 = 0x124, written 0x81 0x24.
TEST(AllFormats, WindowEdges) {
  const window_case cases[] = {
      {&base, 8, 300, {0x81, 0x24}},
      {&base, 8, 16391, {0xBF, 0xFF}},
      {&base, 8, 16392, {}},
      {&plus_plus, 4, 16387, {0xFF, 0xFF}},
      {&plus_plus, 16, 16387, {0xFD, 0xFF}},
      {&plus_plus, 4, 16388, {}},
      {&plus_plus, 16, 16388, {}},
      {&seven_bit, 8, 135, {0xFF}},
      {&seven_bit, 8, 136, {}},
  };
  for (const window_case& c : cases) {
    const bytes head = test::unique_grams(c.distance, 77);
    const bytes input = cat({head, bytes(head.begin(), head.begin() + c.needle)});
    const bytes stream = compress(*c.f, input);
    const std::string what = std::string(c.f->name) + " distance " + std::to_string(c.distance);
    if (c.tail.empty()) {
      size_t all_literal = worst_case_stream_size(input.size());
      // This format rounds an odd stream length up to even with its pad byte, which the worst-case
      // size does not count.
      if (c.f == &seven_bit) all_literal += all_literal & 1;
      EXPECT_EQ(stream.size(), all_literal) << what;
    } else {
      // Must stop the test here on failure, because the next line steps back from the end by the
      // tail's length and would leave a shorter stream.
      ASSERT_GE(stream.size(), c.tail.size()) << what;
      EXPECT_EQ(bytes(stream.end() - c.tail.size(), stream.end()), c.tail) << what;
      // The filler must be all literals and the repeat a single token. For distance 135 the filler
      // takes 135 bytes and two run headers, 137 in all; the one-byte match makes 138, which is
      // even, so no pad byte follows the tail.
      EXPECT_EQ(stream.size(), worst_case_stream_size(c.distance) + c.tail.size()) << what;
    }
    EXPECT_EQ(decompress(*c.f, stream).output, input) << what;
  }
}

TEST(AllFormats, RoundTrips) {
  const bytes inputs[] = {
      test::random_bytes(60000, 1),
      test::words(300000, 2),
      repeat(200000, 0),
      cat({test::words(100000, 3), test::random_bytes(20000, 4), test::words(100000, 5)}),
      counting(65536 * 3),
  };
  for (const format* f : {&base, &plus_plus, &seven_bit}) {
    for (const bytes& input : inputs) {
      const bytes stream = compress(*f, input);
      // The extra one allows for the pad byte of the format that keeps its streams even.
      EXPECT_LE(stream.size(), worst_case_stream_size(input.size()) + 1) << f->name;
      if (f == &seven_bit) {
        EXPECT_EQ(stream.size() % 2, 0u);
      }
      const decoded d = decompress(*f, stream);
      // Stops before the output comparison, since a malformed decode comes back with empty output;
      // the message gives the offset of the token that was refused.
      ASSERT_FALSE(is_malformed(d.result)) << f->name << " at " << bad_token_offset(d.result);
      EXPECT_TRUE(d.output == input) << f->name << " size " << input.size();
    }
  }
}

// The encoders write their runs in blocks while input follows: near the end
// of the input and of a stream of exactly compress_bound bytes they must
// still read and write nothing outside them. The input and one stream sit in
// buffers of their own size, which the sanitizer builds watch; past the
// bound of another, bytes must keep their value.
TEST(AllFormats, EncodersStayInsideTheirBuffers) {
  const bytes sources[] = {random_bytes(300, 6), test::words(300, 7),
                           cat({test::words(40, 8), random_bytes(260, 9)})};
  for (const format* f : all_formats) {
    for (const bytes& source : sources) {
      // Tries each size up to 40, then steps by 13 to 118, then each size up to 150, then by 13
      // again. The dense ranges cover very short inputs and both sides of 127, where a second run
      // header becomes necessary.
      for (size_t n = 0; n <= source.size(); n += n < 40 || (n > 110 && n < 150) ? 1 : 13) {
        const bytes input(source.begin(), source.begin() + n);
        const size_t bound = compress_bound(n);
        // Exactly the bound and no more, so a block write running past the end leaves the
        // allocation, where a sanitizer can see it.
        bytes exact(bound);
        exact.resize(f->compress_buffer(input.data(), static_cast<uint32_t>(n), exact.data()));
        bytes guarded(bound + 32, 0x5A);
        const size_t length =
            f->compress_buffer(input.data(), static_cast<uint32_t>(n), guarded.data());
        const std::string what = std::string(f->name) + " size " + std::to_string(n);
        // The two destinations start with different contents, 0x00 and 0x5A, and have different
        // room behind them; the stream must depend on neither.
        EXPECT_EQ(bytes(guarded.begin(), guarded.begin() + length), exact) << what;
        // Checks from the bound on, not from the stream's length. Bytes between the two belong to
        // the encoder's room, and this test does not require them to keep their value.
        EXPECT_TRUE(std::all_of(guarded.begin() + bound, guarded.end(), [](uint8_t v) {
          return v == 0x5A;
        })) << what;
        EXPECT_EQ(decompress(*f, exact).output, input) << what;
      }
    }
  }
}

// Empty runs after a bad token make the stream long enough for the decoders'
// fast loop, which has its own distance checks.
const bytes zeros = repeat(1000, 0);

struct decode_case {
  const char* what;
  bytes stream;
  bytes output;  // expected output when good
  long bad_at;   // offset of the first bad token, or -1
};

// A case with a negative bad_at must decode to its output; for others the output field is not
// looked at and the offset must match. A failed ASSERT_TRUE returns from this helper, so the rest
// of that table is skipped.
void check_decodings(const format& f, const std::vector<decode_case>& cases) {
  for (const decode_case& c : cases) {
    const decoded d = decompress(f, c.stream);
    if (c.bad_at < 0) {
      EXPECT_FALSE(is_malformed(d.result)) << f.name << ": " << c.what;
      EXPECT_EQ(d.output, c.output) << f.name << ": " << c.what;
    } else {
      ASSERT_TRUE(is_malformed(d.result)) << f.name << ": " << c.what;
      EXPECT_EQ(bad_token_offset(d.result), uint32_t(c.bad_at)) << f.name << ": " << c.what;
    }
  }
}

// Offsets count from the start of the stream: the header of a run of 8 is at 0 and its literals at
// 1 to 8, so the next token is at 9, and after a two-byte match the next is at 11. 0x80 0x01 asks
// for distance 9 when 8 bytes are out, one too many. Bit 0x40 must not change the distance,
// whether the match is good or bad.
TEST(BaseFormat, Decoding) {
  const bytes a8 = repeat(8, 0x41);
  check_decodings(
      base,
      {
          {"empty", {}, {}, -1},
          {"only empty runs", {0, 0, 0}, {}, -1},
          {"reserved bit is ignored", cat({{0x08}, a8, {0xC0, 0x00}}), repeat(16, 0x41), -1},
          {"match token at the last byte", cat({{0x08}, a8, {0x80}}), {}, 9},
          {"run past the end", {0x05, 0x41, 0x42}, {}, 0},
          {"starts with a match", {0x80, 0x00}, {}, 0},
          {"distance beyond the output", cat({{0x08}, a8, {0x80, 0x01}}), {}, 9},
          {"distance beyond the output, reserved bit set", cat({{0x08}, a8, {0xC0, 0x01}}), {}, 9},
          {"stops at the first bad token", cat({{0x01, 0x41}, {0x80, 0x00}, {0x05}}), {}, 2},
          {"bad distance with a long stream behind", cat({{0x01, 0x41, 0x80, 0x00}, zeros}), {}, 2},
          {"bad distance right after a match with a long stream behind",
           cat({{0x08}, a8, {0x80, 0x00, 0x80, 0xFF}, zeros}),
           {},
           11},
      });
}

// A long match needs a distance of at least 16, even when enough output exists: 0x2D 0x00 is
// distance 15 and is refused with 16 bytes out, while 0x31 0x00 is distance 16 and is accepted.
// The row with 0x02 0xFF guards the mixed header widths: matches use two bytes, but a run's count
// must come from its first byte alone, or the literal 0xFF would be taken into it.
TEST(PlusPlusFormat, Decoding) {
  const bytes a16 = repeat(16, 0x41);
  check_decodings(
      plus_plus,
      {
          {"empty", {}, {}, -1},
          {"only empty runs", {0, 0, 0}, {}, -1},
          {"run count from its own byte", {0x02, 0xFF}, {0xFF}, -1},
          {"long match at distance 16", cat({{0x20}, a16, {0x31, 0x00}}), repeat(32, 0x41), -1},
          {"match token at the last byte", cat({{0x08}, repeat(4, 1), {0x03}}), {}, 5},
          {"long match token at the last byte", {0x01}, {}, 0},
          {"run past the end", {0x04, 0x41}, {}, 0},
          {"starts with a match", {0x03, 0x00}, {}, 0},
          {"short match beyond the output", cat({{0x08}, repeat(4, 1), {0x13, 0x00}}), {}, 5},
          {"long match at distance 4", cat({{0x20}, a16, {0x01, 0x00}}), {}, 17},
          {"long match at distance 15", cat({{0x20}, a16, {0x2D, 0x00}}), {}, 17},
          {"long match beyond the output", cat({{0x20}, a16, {0x35, 0x00}}), {}, 17},
          {"long match at distance 4 with a long stream behind",
           cat({{0x20}, a16, {0x01, 0x00}, zeros}),
           {},
           17},
          {"long match at distance 15 with a long stream behind",
           cat({{0x20}, a16, {0x2D, 0x00}, zeros}),
           {},
           17},
          {"long match at distance 16 with a long stream behind",
           cat({{0x20}, a16, {0x31, 0x00}, zeros}), repeat(32, 0x41), -1},
          {"short match beyond the output with a long stream behind",
           cat({{0x08}, repeat(4, 1), {0x13, 0x00}, zeros}),
           {},
           5},
          {"short match beyond the output right after a match with a long stream behind",
           cat({{0x20}, a16, {0x31, 0x00, 0x83, 0x01}, zeros}),
           {},
           19},
      });
}

// A zero byte is a run of no literals, so the encoder's pad byte needs no special treatment and
// may appear between tokens. Matches are one byte here, so after a good one at 9 the next token is
// at 10: 0x13 asks for distance 17 when 16 bytes are out.
TEST(SevenBitFormat, Decoding) {
  const bytes a8 = repeat(8, 0x41);
  check_decodings(
      seven_bit,
      {
          {"empty", {}, {}, -1},
          {"zero bytes anywhere", {0x02, 0x41, 0x00, 0x02, 0x42, 0x00}, text("AB"), -1},
          {"odd length is accepted", {0x02, 0x41}, text("A"), -1},
          {"starts with a match", {0x01}, {}, 0},
          {"run past the end", {0x04, 0x41}, {}, 0},
          {"distance beyond the output", cat({{0x10}, a8, {0x03}}), {}, 9},
          {"stops at the first bad token", cat({{0x10}, a8, {0x01, 0x13, 0x01}}), {}, 10},
          {"bad distance with a long stream behind", cat({{0x10}, a8, {0x03}, zeros}), {}, 9},
          {"bad distance right after a match with a long stream behind",
           cat({{0x10}, a8, {0x01, 0x13}, zeros}),
           {},
           10},
      });
}

// A chain of 127-byte literal runs of random bytes behind the given header:
// the stream and the literals it decodes to.
struct full_run_chain {
  bytes stream;
  bytes literals;
};

// The caller passes the header that means 127 literals in its format. Each run adds 128 bytes to
// the stream and 127 to the literals, and its index is its seed, so the same number of runs gives
// the same content for every format.
full_run_chain make_full_run_chain(size_t runs, uint8_t header) {
  full_run_chain chain;
  for (size_t k = 0; k < runs; k++) {
    const bytes run = random_bytes(127, uint32_t(k));
    chain.stream = cat({chain.stream, {header}, run});
    chain.literals = cat({chain.literals, run});
  }
  return chain;
}

// Data that does not compress is a chain of 127-byte literal runs, which the
// decoders copy without reading each header first. The chain must end at the
// right token, whether a match follows it deep in the stream or near its end,
// and a bad match after it must be found at its own offset.
TEST(AllFormats, ChainsOfFullRuns) {
  struct chain_case {
    const format* f;
    uint8_t header;         // of a run of 127
    bytes match;            // valid after any run: copies the last bytes
    uint32_t match_length;  // which is also its distance
    bytes bad;              // a match beyond the output of one run
  };
  const chain_case cases[] = {
      {&base, 0x7F, {0x80, 0x00}, 8, {0xBF, 0xFF}},
      {&plus_plus, 0xFE, {0x31, 0x00}, 16, {0xFF, 0xFF}},
      {&seven_bit, 0xFE, {0x01}, 8, {0xFF}},
  };
  for (const chain_case& c : cases) {
    for (const size_t runs : {1, 2, 3, 40}) {
      const full_run_chain chain = make_full_run_chain(runs, c.header);
      const bytes& stream = chain.stream;
      bytes output = chain.literals;
      // The match's distance equals its length, so it repeats exactly the last match_length bytes
      // and the expected output can be built without a decoder.
      const bytes copied(output.end() - c.match_length, output.end());
      output = cat({output, copied});
      for (const bool deep : {false, true}) {
        const std::string what = std::string(c.f->name) + ", " + std::to_string(runs) + " runs" +
                                 (deep ? ", long stream behind" : "");
        // The zeros are empty runs: they add input behind the match but no output, so one expected
        // output serves both the short and the long stream.
        const bytes tail = deep ? zeros : bytes{};
        const decoded good = decompress(*c.f, cat({stream, c.match, tail}));
        EXPECT_EQ(good.result, output.size()) << what;
        EXPECT_TRUE(good.output == output) << what;
        // A single run leaves 127 bytes of output, less than 135, but two runs leave 254 and the
        // match would become valid. The other formats reach back more than 16000 bytes, beyond the
        // 40 * 127 = 5080 bytes of the longest chain here.
        if (runs == 1 || c.f != &seven_bit) {  // its farthest match is 135 back
          const uint32_t bad = decompress(*c.f, cat({stream, c.bad, tail})).result;
          ASSERT_TRUE(is_malformed(bad)) << what;
          EXPECT_EQ(bad_token_offset(bad), stream.size()) << what;
        }
      }
    }
  }
}

// The copy of chains of full runs stops at the first other header and where
// either buffer's room would fall below two units, the same way in its
// portable form and, where the processor has it, its AVX2 form.
TEST(FullRunChains, StopAtHeaderAndRoom) {
  struct chain_case {
    const char* what;
    size_t runs;          // in the stream, before a match token
    size_t stream_extra;  // bytes after that token
    uint32_t start_o;
    size_t copied;  // runs the call copies
  };
  const uint32_t room = 2 * fast_room;
  // The room cases sit on either side of one limit: a run is copied when at least room bytes are
  // left at its start. The fifth run starts with 128 + 2 + stream_extra stream bytes left, which
  // is room - 1 for an extra of room - 131 and exactly room for room - 130. On the output side,
  // two runs from the last start leave exactly room, so a third is copied; starting one byte later
  // leaves one too few.
  const chain_case cases[] = {
      {"one run", 1, 1000, 0, 1},
      {"five runs", 5, 1000, 0, 5},
      {"stream room ends the chain", 5, room - 131, 0, 4},
      {"stream room just holds", 5, room - 130, 0, 5},
      {"output room ends the chain", 5, 1000, decoded_capacity - room - 2 * 127 + 1, 2},
      {"output room just holds", 5, 1000, decoded_capacity - room - 2 * 127, 3},
  };
  using chain_copy = position (*)(const uint8_t*, uint32_t, uint8_t*, uint32_t, position);
  std::vector<std::pair<const char*, chain_copy>> copies = {{"16", copy_full_runs_16}};
#if defined(TOLVARINE_HAVE_AVX2_RUNS)
  // The AVX2 form may be called on a processor that has those instructions and nowhere else, so
  // compiling it in is not enough; the check must be made at run time.
  if (cpu_has_avx2()) copies.push_back({"32", copy_full_runs_32});
#endif
  for (const chain_case& c : cases) {
    const full_run_chain chain = make_full_run_chain(c.runs, 0x7F);
    const bytes& literals = chain.literals;
    bytes stream = cat({chain.stream, {0x80, 0x00}, repeat(c.stream_extra, 0)});
    const uint32_t size = uint32_t(stream.size());
    for (const auto& [name, copy] : copies) {
      const std::string what = std::string(c.what) + ", " + name + "-byte moves";
      // The full-capacity buffer is needed here because two cases start writing close to its end.
      uint8_t* out = decoding_buffer();
      const position after = copy(stream.data(), size, out, decoded_capacity, {0, c.start_o});
      // A copied run takes 128 stream bytes, header included, but gives 127 output bytes, so three
      // runs move the two positions by 384 and 381.
      EXPECT_EQ(after.i, 128 * c.copied) << what;
      EXPECT_EQ(after.o, c.start_o + 127 * c.copied) << what;
      EXPECT_TRUE(std::equal(out + c.start_o, out + c.start_o + 127 * c.copied, literals.begin()))
          << what;
    }
  }
}

// A stream of valid match tokens that would decode past 1 GiB stops at the
// token that would cross it.
TEST(AllFormats, StopsAtTheCapacity) {
  struct capacity_case {
    const format* f;
    bytes head;   // a literal run
    bytes token;  // a match the head makes valid
    uint32_t token_output;
  };
  const capacity_case cases[] = {
      {&base, cat({{0x08}, repeat(8, 1)}), {0x80, 0x00}, 8},
      {&plus_plus, cat({{0x20}, repeat(16, 1)}), {0x31, 0x00}, 16},
      {&seven_bit, cat({{0x10}, repeat(8, 1)}), {0x01}, 8},
  };
  for (const capacity_case& c : cases) {
    // The head is one header byte followed by its literals, so its output is one less than its
    // size.
    const uint32_t head_output = uint32_t(c.head.size()) - 1;
    // Rounded down, so this many tokens stay within the capacity and one more would cross it. With
    // 8 bytes from the head and 8 from each token they fill 1 GiB exactly, so reaching the
    // capacity must be accepted.
    const size_t fitting = (decoded_capacity - head_output) / c.token_output;
    // Two tokens more than fit: the one that crosses the capacity is then not the last in the
    // stream, and the decoder must stop because of its output, not because the input ran out.
    const uint32_t size = uint32_t(c.head.size() + (fitting + 2) * c.token.size());
    bytes stream(size);
    std::memcpy(stream.data(), c.head.data(), c.head.size());
    for (size_t at = c.head.size(); at < size; at += c.token.size()) {
      std::memcpy(stream.data() + at, c.token.data(), c.token.size());
    }
    const uint32_t r = c.f->decompress_buffer(stream.data(), size, decoding_buffer());
    ASSERT_TRUE(is_malformed(r)) << c.f->name;
    EXPECT_EQ(bad_token_offset(r), c.head.size() + fitting * c.token.size()) << c.f->name;
  }
}

// A smaller output buffer: the decoder stops at the token that would cross
// its capacity, as a plain decoder does, and writes nothing past it; the sizing pass gives the
// length or the bad token of a full decode.
TEST(AllFormats, SmallerCapacityAndSizing) {
  const bytes input = cat({test::random_bytes(3000, 7), repeat(5000, 'z'),
                           text(std::string(2000, 'q') + "the quick brown fox jumps over"),
                           test::random_bytes(40000, 8), repeat(300, 'y')});
  for (const format* f : all_formats) {
    const bytes valid = compress(*f, input);
    // After one run of 127 random bytes, a match reaching before the output.
    const bytes far_match = f == &seven_bit ? bytes{0xFF} : bytes{0xFF, 0xFF};
    // The input begins with random bytes, so the first 128 stream bytes are one full run, header
    // included. Cutting there puts the bad match on a token boundary, with 127 bytes of output
    // before it, fewer than any of the three distances.
    const bytes broken = cat({bytes(valid.begin(), valid.begin() + 128), far_match,
                              bytes(valid.begin() + 128, valid.end())});
    for (const bytes* stream : {&valid, &broken}) {
      const uint32_t size = uint32_t(stream->size());
      const bytes& in = *stream;
      // The reference decoder sets the expectation, first without a capacity argument. Its result
      // is compared with the sizing pass, which must agree on the length or on the bad token's
      // offset without being given an output buffer.
      const reference::decoded full = reference::decode(f->plain, in.data(), size);
      const uint32_t sized = f->sizing(in.data(), size);
      const uint32_t whole = uint32_t(full.output.size());
      SCOPED_TRACE(std::string(f->name) + (stream == &valid ? " valid" : " broken"));
      ASSERT_EQ(full.malformed, stream == &broken);
      if (full.malformed) {
        ASSERT_TRUE(is_malformed(sized));
        EXPECT_EQ(bad_token_offset(sized), full.bad_at);
      } else {
        EXPECT_EQ(sized, whole);
      }
      // Sizes from no room at all to one byte more than needed. The subtractions are unsigned, so
      // whole must be at least 9 or they would wrap to huge capacities.
      const uint32_t capacities[] = {0,         1,         7,     300,      whole / 2,
                                     whole - 9, whole - 1, whole, whole + 1};
      for (const uint32_t capacity : capacities) {
        SCOPED_TRACE(capacity);
        const reference::decoded expected = reference::decode(f->plain, in.data(), size, capacity);
        // The 64 bytes behind the capacity hold a known value and are checked after the decode.
        // They also keep the vector non-empty when the capacity is 0.
        std::vector<uint8_t> out(capacity + 64, 0xEE);
        const uint32_t r = f->decompress_into(in.data(), size, out.data(), capacity);
        if (expected.malformed) {
          ASSERT_TRUE(is_malformed(r));
          // A token that does not fit is reported in the same way as a malformed one, by its
          // offset, so this branch covers both the broken stream and the capacities that are too
          // small for the valid one.
          EXPECT_EQ(bad_token_offset(r), expected.bad_at);
        } else {
          ASSERT_EQ(r, expected.output.size());
          EXPECT_TRUE(std::equal(out.begin(), out.begin() + r, expected.output.begin()));
        }
        EXPECT_EQ(std::count(out.end() - 64, out.end(), 0xEE), 64) << "wrote past the capacity";
      }
    }
  }
}

}  // namespace
}  // namespace tolvarine
