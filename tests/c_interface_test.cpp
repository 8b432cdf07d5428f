// The C interface against the C++ one: the same streams, results given as
// -1 - offset, sizes past the formats' limits refused before anything is
// read, and not a byte printed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "test_data.h"
#include "tolvarine.h"

namespace tolvarine {
namespace {

using test::bytes;
using test::cat;
using test::random_bytes;
using test::repeat;
using test::text;

struct c_format {
  const char* name;
  size_t (*compress)(const void*, size_t, void*);
  int64_t (*decoded_size)(const void*, size_t);
  int64_t (*decompress)(const void*, size_t, void*, size_t);
  uint32_t (*cpp_compress)(const uint8_t*, uint32_t, uint8_t*);
  uint8_t one_literal;  // the header of a run of one literal
  bytes far_match;      // a match reaching before the output
};

const c_format c_formats[] = {
    {"b",
     tolvarine_b_compress,
     tolvarine_b_decoded_size,
     tolvarine_b_decompress,
     b::compress_buffer,
     0x01,
     {0xFF, 0xFF}},
    {"pp",
     tolvarine_pp_compress,
     tolvarine_pp_decoded_size,
     tolvarine_pp_decompress,
     pp::compress_buffer,
     0x02,
     {0xFF, 0xFF}},
    {"pp7",
     tolvarine_pp7_compress,
     tolvarine_pp7_decoded_size,
     tolvarine_pp7_decompress,
     pp7::compress_buffer,
     0x02,
     {0xFF}},
};

TEST(CInterface, SameStreamsAndNothingPrinted) {
  const bytes inputs[] = {
      {},
      text("a short line, a short line"),
      cat({random_bytes(150000, 5), repeat(100000, 'r'), text(std::string(9000, 't'))}),
  };
  for (const c_format& f : c_formats) {
    for (const bytes& input : inputs) {
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(input.size()));
      const size_t bound = tolvarine_compress_bound(input.size());
      EXPECT_EQ(bound, compress_bound(input.size()));
      bytes expected(bound);
      testing::internal::CaptureStdout();
      expected.resize(f.cpp_compress(input.data(), uint32_t(input.size()), expected.data()));
      testing::internal::GetCapturedStdout();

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
  for (const c_format& f : c_formats) {
    SCOPED_TRACE(f.name);
    const bytes run = {f.one_literal, 'A'};
    const bytes stream = cat({run, f.far_match});
    const size_t n = run.size() + f.far_match.size();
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
