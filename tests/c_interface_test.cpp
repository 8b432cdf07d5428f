// The C interface against the C++ one: the same streams, results given as
// -1 - offset, sizes past the formats' limits refused before anything is
// read, and not a byte printed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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
      const size_t length = f.compress(input.data(), input.size(), stream.data());
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
      EXPECT_EQ(stream[bound], 0xEE) << "wrote past the bound";
      stream.resize(length);
      EXPECT_EQ(stream, expected);

      EXPECT_EQ(f.decoded_size(stream.data(), length), int64_t(input.size()));
      bytes out(input.size());
      EXPECT_EQ(f.decompress(stream.data(), length, out.data(), input.size()),
                int64_t(input.size()));
      EXPECT_TRUE(std::equal(input.begin(), input.end(), out.begin()));
      if (!input.empty()) {  // one byte short: the last token cannot be decoded
        const int64_t r = f.decompress(stream.data(), length, out.data(), input.size() - 1);
        EXPECT_LT(r, 0);
        EXPECT_LT(-1 - r, int64_t(length));
      }
    }
  }
}

TEST(CInterface, MalformedStreamsAndLimits) {
  for (const test::format_row& f : test::formats) {
    SCOPED_TRACE(f.name);
    const stream_bytes& b = format_bytes.at(f.name);
    const bytes run = {b.one_literal, 'A'};
    const bytes stream = cat({run, b.far_match});
    const size_t n = run.size() + b.far_match.size();
    EXPECT_EQ(f.decoded_size(stream.data(), n), -1 - int64_t(run.size()));
    bytes out(64);
    EXPECT_EQ(f.decompress(stream.data(), n, out.data(), 64), -1 - int64_t(run.size()));
    // Any capacity, even past what a stream can decode to, is taken.
    EXPECT_EQ(f.decompress(stream.data(), run.size(), out.data(), SIZE_MAX), 1);

    // Sizes past the limits are refused before a byte is read or written:
    // the pointers here hold a few bytes only.
    uint8_t canary[4] = {1, 2, 3, 4};
    EXPECT_EQ(f.compress(canary, size_t(TOLVARINE_DECODED_CAPACITY) + 1, canary), 0u);
    EXPECT_EQ(canary[0], 1);
    EXPECT_EQ(f.decoded_size(canary, size_t(1) << 31), -1 - int64_t(max_stream_size));
    EXPECT_EQ(f.decompress(canary, size_t(1) << 31, canary, 4), -1 - int64_t(max_stream_size));
  }
  EXPECT_EQ(tolvarine_compress_bound(size_t(TOLVARINE_DECODED_CAPACITY) + 1), 0u);
}

}  // namespace
}  // namespace tolvarine
