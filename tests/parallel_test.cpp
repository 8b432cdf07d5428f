// Compression on several threads writes the one-thread encoder's stream byte
// for byte, at every thread count and chunk size. Chunks as small as a match
// make every edge case of the join happen on small inputs: matches that
// cross an edge, literal runs open across one and cut at 127 from where they
// began, parses a match out of phase, and the seven-bit format's pad.
#include "codec/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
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

struct parallel_format {
  const char* name;
  uint32_t (*one_thread)(const uint8_t*, uint32_t, uint8_t*, void*);
  uint32_t (*parallel)(const uint8_t*, uint32_t, uint8_t*, unsigned, uint32_t);
};

template <class Format>
uint32_t one_thread(const uint8_t* in, uint32_t size, uint8_t* out, void* work) {
  return greedy_compress_in<Format, no_progress>(in, size, out, work);
}

#define PARALLEL_FORMAT_ROW(F, ID) {#F, one_thread<F::format>, compress_parallel<F::format>},
const parallel_format formats[] = {TOLVARINE_FORMATS(PARALLEL_FORMAT_ROW)};
#undef PARALLEL_FORMAT_ROW

bytes periodic(size_t n, size_t period, uint32_t seed) {
  const bytes block = random_bytes(period, seed);
  bytes b(n);
  for (size_t k = 0; k < n; k++) b[k] = block[k % period];
  return b;
}

// Period-8 data that slips by one byte every 3 KiB, so that a parse from a
// chunk's edge stays a match out of phase with the true one for long.
bytes slipping(size_t n) {
  const bytes block = random_bytes(8, 7);
  bytes b;
  for (size_t k = 0; b.size() < n; k++) {
    if (k % 3072 == 3071) continue;
    b.push_back(block[k % 8]);
  }
  return b;
}

// Literal stretches of exactly 127 * k bytes between matches.
bytes literal_stretches(size_t n) {
  bytes b;
  const bytes repeated = random_bytes(64, 9);
  for (uint32_t k = 1; b.size() < n; k = k % 5 + 1) {
    const bytes fresh = test::unique_grams(127 * k, k + uint32_t(b.size()));
    b.insert(b.end(), fresh.begin(), fresh.end());
    b.insert(b.end(), repeated.begin(), repeated.end());
  }
  b.resize(n);
  return b;
}

bytes sources() {
  bytes all;
  for (const char* f : {"/codec/greedy.h", "/search/chain_index.h", "/tests/codec_test.cpp"}) {
    std::ifstream in(std::string(TOLVARINE_SOURCE_DIR) + f, std::ios::binary);
    all.insert(all.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

void expect_same_streams(const std::string& name, const bytes& input,
                         std::initializer_list<unsigned> thread_counts,
                         std::initializer_list<uint32_t> chunks) {
  std::vector<uint8_t> work(compress_work_size);
  const uint32_t n = uint32_t(input.size());
  for (const parallel_format& f : formats) {
    bytes expected(compress_bound(n));
    expected.resize(f.one_thread(input.data(), n, expected.data(), work.data()));
    for (const unsigned threads : thread_counts) {
      for (const uint32_t chunk : chunks) {
        SCOPED_TRACE(name + " " + f.name + ", " + std::to_string(threads) + " threads, chunks of " +
                     std::to_string(chunk));
        bytes stream(compress_bound(n));
        stream.resize(f.parallel(input.data(), n, stream.data(), threads, chunk));
        ASSERT_EQ(stream, expected);
      }
    }
  }
}

std::vector<std::pair<std::string, bytes>> hard_inputs(size_t n) {
  const bytes text = sources();
  return {
      {"zeros", repeat(n, 0)},
      {"random", random_bytes(n, 3)},
      {"slipping period 8", slipping(n)},
      {"literal stretches of 127 * k", literal_stretches(n)},
      {"sources", bytes(text.begin(), text.begin() + std::min(n, text.size()))},
      {"words", test::words(n, 5)},
  };
}

// A thread enters the window before its chunk as well as the chunk, so the
// smallest chunks go with inputs shorter than a window, and the inputs
// longer than two windows, whose chunks' indices start past positions that
// have left them, with larger chunks.
TEST(Parallel, SameStreamsWithSmallChunks) {
  for (const auto& [name, input] : hard_inputs(6 << 10)) {
    expect_same_streams(name, input, {2, 16}, {16, 17, 100, 127, 128, 1000});
  }
  for (const auto& [name, input] : hard_inputs(40 << 10)) {
    expect_same_streams(name, input, {3, 16}, {1000, 4096, 16384});
  }
}

TEST(Parallel, SameStreamsForEveryShortPeriod) {
  for (size_t period = 1; period <= 17; period++) {
    expect_same_streams("period " + std::to_string(period), periodic(4 << 10, period, 11), {3},
                        {16, 23, 500});
  }
}

// Real data at the default chunk size, where the threads really run, and
// inputs too small to be cut.
TEST(Parallel, SameStreamsAtTheDefaultChunkSize) {
  bytes large = sources();
  while (large.size() < 3 * parallel_chunk_size) {
    const bytes more = test::words(large.size() / 2, uint32_t(large.size()));
    large.insert(large.end(), more.begin(), more.end());
    large.insert(large.end(), large.begin(), large.begin() + large.size() / 3);
  }
  expect_same_streams("mixed", large, {1, 2, 3, 8, 16}, {parallel_chunk_size});
  expect_same_streams("one byte", {0x41}, {1, 8}, {parallel_chunk_size, 16});
  expect_same_streams("64 KiB", random_bytes(64 << 10, 4), {8}, {parallel_chunk_size});
}

// The C and C++ interfaces give the one-thread bytes, with 0 threads meaning
// one per processor.
TEST(Parallel, InterfacesWriteTheOneThreadStream) {
  const bytes input = cat({sources(), test::words(3 << 20, 8)});
  const size_t n = input.size();
  for (const test::format_row& r : test::formats) {
    SCOPED_TRACE(r.name);
    bytes expected(tolvarine_compress_bound(n));
    expected.resize(r.compress(input.data(), n, expected.data()));
    for (const unsigned threads : {0u, 1u, 4u, 1000u}) {  // 1000: as many as 64 run
      bytes c(tolvarine_compress_bound(n));
      c.resize(r.compress_parallel(input.data(), n, c.data(), threads));
      EXPECT_EQ(c, expected) << threads << " threads";
      bytes cpp(tolvarine_compress_bound(n));
      cpp.resize(r.compress_on_threads(input.data(), uint32_t(n), cpp.data(), threads));
      EXPECT_EQ(cpp, expected) << threads << " threads";
    }
    bytes empty(16);
    EXPECT_EQ(r.compress_parallel(input.data(), 0, empty.data(), 4), 0u);
  }
}

}  // namespace
}  // namespace tolvarine
