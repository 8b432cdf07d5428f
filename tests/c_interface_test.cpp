// The C interface against the library's own entry points: the same
// streams, not a byte printed, and every failure told by its kind and its
// offset: malformed streams, rooms too small, the one-call limits, and
// misuse refused before anything is read or written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/formats.h"
#include "tests/support/test_data.h"
#include "tolvarine.h"

namespace tolvarine {
namespace {

using test::bytes;
using test::cat;
using test::random_bytes;
using test::repeat;
using test::text;

// What each format's streams look like, for the malformed cases.
struct stream_bytes {
  uint8_t one_literal;  // the header of a run of one literal
  bytes far_match;      // a match reaching before the output
};

const std::map<std::string, stream_bytes> format_bytes = {
    {"b", {0x01, {0xFF, 0xFF}}},
    {"pp", {0x02, {0xFF, 0xFF}}},
    {"pp7", {0x02, {0xFF}}},
};

TEST(CInterface, SameStreamsAndNothingPrinted) {
  const bytes inputs[] = {
      {},
      text("a short line, a short line"),
      cat({random_bytes(150000, 5), repeat(100000, 'r'), text(std::string(9000, 't'))}),
  };
  for (const test::format_row& f : test::formats) {
    for (const bytes& input : inputs) {
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(input.size()));
      const size_t bound = tolvarine_compress_bound(input.size());
      EXPECT_EQ(bound, compress_bound(input.size()));
      bytes expected(bound);
      testing::internal::CaptureStdout();
      expected.resize(f.compress_buffer(input.data(), uint32_t(input.size()), expected.data()));
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the library printed";

      bytes stream(bound + 1, 0xEE);
      testing::internal::CaptureStdout();
      const int64_t written = f.compress(input.data(), input.size(), stream.data());
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
      ASSERT_GE(written, 0) << tolvarine_error_name(written);
      const size_t length = size_t(written);
      EXPECT_EQ(stream[bound], 0xEE) << "wrote past the bound";
      stream.resize(length);
      EXPECT_EQ(stream, expected);

      EXPECT_EQ(f.decoded_size(stream.data(), length), int64_t(input.size()));
      bytes out(input.size());
      EXPECT_EQ(f.decompress(stream.data(), length, out.data(), input.size()),
                int64_t(input.size()));
      EXPECT_TRUE(std::equal(input.begin(), input.end(), out.begin()));
      if (!input.empty()) {  // one byte short: the last token does not fit
        const int64_t r = f.decompress(stream.data(), length, out.data(), input.size() - 1);
        EXPECT_EQ(tolvarine_error_kind(r), TOLVARINE_ERROR_ROOM) << tolvarine_error_name(r);
        EXPECT_LT(tolvarine_error_offset(r), length);
      }
    }
  }
}

// The kind and offset an error code carries, and its name.
struct told {
  tolvarine_error kind;
  uint64_t offset;
};

told tell(int64_t r) { return {tolvarine_error_kind(r), tolvarine_error_offset(r)}; }

bool operator==(told a, told b) { return a.kind == b.kind && a.offset == b.offset; }

std::ostream& operator<<(std::ostream& os, told t) {
  return os << tolvarine_error_name(-int64_t(t.kind)) << " at " << t.offset;
}

TEST(CInterface, ErrorsSayWhich) {
  const told none = {TOLVARINE_OK, 0};
  for (const test::format_row& f : test::formats) {
    SCOPED_TRACE(f.name);
    const stream_bytes& b = format_bytes.at(f.name);
    const bytes run = {b.one_literal, 'A'};
    const bytes stream = cat({run, b.far_match});
    const size_t n = run.size() + b.far_match.size();
    const told bad_match = {TOLVARINE_ERROR_MALFORMED, run.size()};
    bytes out(64);
    EXPECT_EQ(tell(f.decoded_size(stream.data(), n)), bad_match);
    EXPECT_EQ(tell(f.decompress(stream.data(), n, out.data(), 64)), bad_match);
    // Room for nothing: the first token does not fit, valid as it is.
    EXPECT_EQ(tell(f.decompress(stream.data(), n, out.data(), 0)), (told{TOLVARINE_ERROR_ROOM, 0}));
    // A stream cut inside its first token is malformed there, in one call.
    EXPECT_EQ(tell(f.decoded_size(run.data(), 1)), (told{TOLVARINE_ERROR_MALFORMED, 0}));
    EXPECT_EQ(tell(f.decompress(run.data(), run.size(), out.data(), 64)), none);

    // Sizes past the limits are refused before a byte is read or written:
    // the pointers here hold a few bytes only.
    uint8_t canary[4] = {1, 2, 3, 4};
    uint8_t elsewhere[4] = {5, 6, 7, 8};
    const told limit = {TOLVARINE_ERROR_LIMIT, 0};
    EXPECT_EQ(tell(f.compress(canary, size_t(TOLVARINE_DECODED_CAPACITY) + 1, elsewhere)), limit);
    EXPECT_EQ(tell(f.decoded_size(canary, size_t(1) << 31)), limit);
    EXPECT_EQ(tell(f.decompress(canary, size_t(1) << 31, elsewhere, 4)), limit);
    EXPECT_EQ(elsewhere[0], 5);

    // Empty input compresses to its empty stream, which is not a failure.
    EXPECT_EQ(f.compress(nullptr, 0, nullptr), 0);
    EXPECT_EQ(f.compress_parallel(nullptr, 0, nullptr, 4), 0);
    EXPECT_EQ(f.decoded_size(nullptr, 0), 0);
    EXPECT_EQ(f.decompress(nullptr, 0, nullptr, 0), 0);
  }
  EXPECT_EQ(tolvarine_compress_bound(size_t(TOLVARINE_DECODED_CAPACITY) + 1), 0u);
}

// Misuse is refused before anything is written: null pointers with a size,
// and input and output that overlap in either direction, by any byte.
TEST(CInterface, MisuseRefused) {
  const told argument = {TOLVARINE_ERROR_ARGUMENT, 0};
  const bytes input = test::words(20000, 3);
  for (const test::format_row& f : test::formats) {
    SCOPED_TRACE(f.name);
    bytes stream(tolvarine_compress_bound(input.size()));
    stream.resize(size_t(f.compress(input.data(), input.size(), stream.data())));
    EXPECT_EQ(tell(f.compress(nullptr, 5, stream.data())), argument);
    EXPECT_EQ(tell(f.compress(input.data(), 5, nullptr)), argument);
    EXPECT_EQ(tell(f.compress_parallel(nullptr, 5, stream.data(), 2)), argument);
    EXPECT_EQ(tell(f.decoded_size(nullptr, 5)), argument);
    EXPECT_EQ(tell(f.decompress(nullptr, 5, stream.data(), 5)), argument);
    EXPECT_EQ(tell(f.decompress(stream.data(), stream.size(), nullptr, 5)), argument);

    // One buffer for both, shifted by each of a few amounts either way:
    // compressing in place used to run for ever, decoding in place to give
    // wrong output.
    const size_t bound = tolvarine_compress_bound(input.size());
    bytes shared(3 * bound);
    // Shifts by which the input and the output share a byte in every call.
    const long first = -long(input.size()) + 1, last = long(stream.size()) - 1;
    for (const long shift : {first, -64L, -1L, 0L, 1L, 64L, last}) {
      SCOPED_TRACE(shift);
      uint8_t* src = shared.data() + bound;
      std::copy(input.begin(), input.end(), src);
      EXPECT_EQ(tell(f.compress(src, input.size(), src + shift)), argument);
      EXPECT_EQ(tell(f.compress_parallel(src, input.size(), src + shift, 2)), argument);
      std::copy(stream.begin(), stream.end(), src);
      const bytes with_stream = shared;
      EXPECT_EQ(tell(f.decompress(src, stream.size(), src + shift, input.size())), argument);
      EXPECT_EQ(shared, with_stream) << "written before the refusal";
    }
    // Apart by a byte is fine.
    bytes both(stream.size() + input.size());
    std::copy(stream.begin(), stream.end(), both.begin());
    EXPECT_EQ(f.decompress(both.data(), stream.size(), both.data() + stream.size(), input.size()),
              int64_t(input.size()));
  }
}

// A valid stream that decodes past 1 GiB, as the calls in pieces write them:
// eight literals, then one-byte matches 8 back, each 8 more bytes. The
// one-call sizing pass names the limit at the first token past it.
TEST(CInterface, PastTheOneCallLimit) {
  const size_t matches = (size_t(TOLVARINE_DECODED_CAPACITY) + 56) / 8;  // 1 GiB + 64 in all
  bytes stream(9 + matches, 0x01);
  stream[0] = 0x10;
  const int64_t r = tolvarine_pp7_decoded_size(stream.data(), stream.size());
  EXPECT_EQ(tell(r), (told{TOLVARINE_ERROR_LIMIT, 9 + (TOLVARINE_DECODED_CAPACITY - 16) / 8 + 1}));
  bytes out(4096);
  EXPECT_EQ(tell(tolvarine_pp7_decompress(stream.data(), stream.size(), out.data(), out.size())),
            (told{TOLVARINE_ERROR_ROOM, 9 + (4096 - 16) / 8 + 1}));
  // Its first gigabyte alone is whole.
  EXPECT_EQ(tolvarine_pp7_decoded_size(stream.data(), 9 + (TOLVARINE_DECODED_CAPACITY - 8) / 8),
            int64_t(TOLVARINE_DECODED_CAPACITY));
}

// The one list of formats: numbers from 0 in its order, each name to its
// number and back, and every name that is not a format's refused.
TEST(CInterface, FormatsByNameAndNumber) {
#define FORMAT_ROW(F, ID) {#F, TOLVARINE_FORMAT_##ID},
  const struct {
    const char* name;
    int number;
  } listed[] = {TOLVARINE_FORMATS(FORMAT_ROW)};
#undef FORMAT_ROW
  ASSERT_EQ(std::size(listed), size_t(TOLVARINE_FORMAT_COUNT));
  for (int f = 0; f < TOLVARINE_FORMAT_COUNT; f++) {
    EXPECT_EQ(listed[f].number, f);
    EXPECT_STREQ(tolvarine_format_name(f), listed[f].name);
    EXPECT_EQ(tolvarine_format_of_name(listed[f].name), f);
  }
  EXPECT_STREQ(tolvarine_format_name(TOLVARINE_FORMAT_PP7), "pp7");
  for (const int number : {-1, int(TOLVARINE_FORMAT_COUNT), 255}) {
    EXPECT_EQ(tolvarine_format_name(number), nullptr) << number;
    EXPECT_EQ(tolvarine_stream_decoded_bound(number, 10), 0u);
  }
  for (const char* name : {"", "B", "pp ", "pp77", "p", "lz4"}) {
    EXPECT_EQ(tolvarine_format_of_name(name), -1) << name;
  }
  EXPECT_EQ(tolvarine_format_of_name(nullptr), -1);
  EXPECT_EQ(tolvarine_stream_decoded_bound(TOLVARINE_FORMAT_B, 10), 40u);
  EXPECT_EQ(tolvarine_stream_decoded_bound(TOLVARINE_FORMAT_PP, 10), 80u);
  EXPECT_EQ(tolvarine_stream_decoded_bound(TOLVARINE_FORMAT_PP, UINT64_MAX / 2), UINT64_MAX);
}

TEST(CInterface, ErrorNames) {
  const struct {
    tolvarine_error kind;
    const char* name;
  } rows[] = {
      {TOLVARINE_OK, "no error"},
      {TOLVARINE_ERROR_MALFORMED, "malformed stream"},
      {TOLVARINE_ERROR_ROOM, "output room too small"},
      {TOLVARINE_ERROR_LIMIT, "past the one-call limit"},
      {TOLVARINE_ERROR_ARGUMENT, "bad argument"},
      {TOLVARINE_ERROR_MEMORY, "out of memory"},
      {TOLVARINE_ERROR_FINISHED, "stream already finished"},
  };
  for (const auto& r : rows) {
    const int64_t code = r.kind == TOLVARINE_OK ? 17 : error_code(fault(r.kind), 123456789);
    EXPECT_STREQ(tolvarine_error_name(code), r.name);
    EXPECT_EQ(tolvarine_error_kind(code), r.kind);
    EXPECT_EQ(tolvarine_is_error(code) != 0, r.kind != TOLVARINE_OK);
    EXPECT_EQ(tolvarine_error_offset(code), r.kind == TOLVARINE_OK ? 0u : 123456789u);
  }
  EXPECT_EQ(tolvarine_version_number(), unsigned(TOLVARINE_VERSION_NUMBER));
  EXPECT_STREQ(tolvarine_version_string(), TOLVARINE_VERSION_STRING);
}

}  // namespace
}  // namespace tolvarine
