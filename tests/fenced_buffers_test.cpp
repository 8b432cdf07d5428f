// The C interface touches only the bytes a caller hands it. Every buffer
// here lies against a page that may not be touched, once ending where that
// page begins and once beginning where one ends, so that a single byte read
// or written outside it ends the run, in a Release build as under the
// sanitizers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "tests/support/fenced.h"
#include "tests/support/formats.h"
#include "tests/support/reference.h"
#include "tests/support/test_data.h"
#include "tolvarine.h"

namespace tolvarine {
namespace {

using test::bytes;
using test::cat;
using test::fenced;
using test::random_bytes;
using test::repeat;
using test::words;

using c_format = test::format_row;
const auto& c_formats = test::formats;

constexpr bool placements[] = {true, false};

bytes read_file(const std::string& name) {
  std::ifstream in(std::string(TOLVARINE_SOURCE_DIR) + "/" + name, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Real text and code, then what is neither: runs, noise and repeats.
bytes real_files() {
  bytes all;
  for (const char* name : {"README.md", "doc/performance.md", "doc/formats.md", "codec/parallel.h",
                           "driver/driver.cpp", "search/chain_index.h"}) {
    const bytes b = read_file(name);
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

const bytes& mixed() {
  static const bytes b = [] {
    const bytes noise = random_bytes(300, 7);
    return cat({repeat(40, 0), noise, words(200, 3), noise, repeat(17, 'x'), words(400, 4)});
  }();
  return b;
}

// The stream of input, written into exactly the bound at either edge.
bytes compress_fenced(const c_format& f, const bytes& input, bool at_end) {
  static const fenced in_room(1 << 20);
  static const fenced out_room(tolvarine_compress_bound(1 << 20));
  const size_t bound = tolvarine_compress_bound(input.size());
  uint8_t* dst = out_room.place(bound, at_end);
  const int64_t written = f.compress(in_room.hold(input, at_end), input.size(), dst);
  EXPECT_GE(written, 0) << tolvarine_error_name(written);
  const size_t length = written > 0 ? size_t(written) : 0;
  EXPECT_TRUE(length != 0 || input.empty());
  EXPECT_LE(length, bound);
  return bytes(dst, dst + length);
}

struct decoded {
  int64_t result;
  bytes output;  // the bytes written, for a valid stream
};

// What the C interface answers for a plain decoder's result with some room:
// a token that a plain decoder with all the room takes is valid, and only
// past the room.
int64_t c_result(const reference::decoded& d, const reference::decoded& with_all_room) {
  if (!d.malformed) return int64_t(d.output.size());
  const bool valid = !with_all_room.malformed || with_all_room.bad_at != d.bad_at;
  return error_code(valid ? output_room : malformed_stream, d.bad_at);
}

// Bytes the caller had in the output before a call: each its own, so that a
// byte copied from elsewhere in them shows.
uint8_t canary(size_t k) { return uint8_t(k * 167 + (k >> 8) + 0x5A); }

// The sizing pass and the decoder, with the stream and the output both
// against an edge, each as a plain decoder has it: the same result, and the
// good output before the first bad token right. Nothing is written past a
// valid stream's decoded length, whatever the room; where a stream fails,
// the room from the bad token's output on is unspecified, and the fences
// catch a byte written outside it.
decoded decode_fenced(const c_format& f, const bytes& stream, size_t capacity, bool at_end) {
  static const fenced in_room(tolvarine_compress_bound(1 << 20) + 4096);
  static const fenced out_room(1 << 20);
  const uint8_t* src = in_room.hold(stream, at_end);
  uint8_t* dst = out_room.place(capacity, at_end);
  for (size_t k = 0; k < capacity; k++) dst[k] = canary(k);
  const uint32_t n = uint32_t(stream.size());
  const reference::decoded whole = reference::decode(f.plain, stream.data(), n);
  EXPECT_EQ(f.decoded_size(src, n), c_result(whole, whole));
  const reference::decoded expected =
      reference::decode(f.plain, stream.data(), n, uint32_t(capacity));
  const int64_t r = f.decompress(src, n, dst, capacity);
  EXPECT_EQ(r, c_result(expected, whole));
  const size_t good = expected.output.size();
  EXPECT_TRUE(std::equal(dst, dst + good, expected.output.begin()));
  if (r >= 0) {
    size_t touched = good;
    while (touched < capacity && dst[touched] == canary(touched)) touched++;
    EXPECT_EQ(touched, capacity) << "wrote at " << touched << ", past the decoded " << good
                                 << " bytes";
  }
  return {r, r >= 0 ? bytes(dst, dst + r) : bytes()};
}

// Every input length up to a few hundred bytes, compressed into exactly the
// bound and decoded with the capacity exact, one short and none; then every
// truncation of the stream.
TEST(FencedBuffers, ShortInputsAndEveryTruncation) {
  const bytes text = real_files();
  for (const c_format& f : c_formats) {
    for (const bytes* source : {&text, &mixed()}) {
      for (size_t n = 0; n <= 320; n++) {
        const bytes input(source->begin(), source->begin() + n);
        SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(n) + " bytes");
        for (bool at_end : placements) {
          const bytes stream = compress_fenced(f, input, at_end);
          EXPECT_EQ(decode_fenced(f, stream, n, at_end).output, input);
          if (n > 0) {
            EXPECT_EQ(tolvarine_error_kind(decode_fenced(f, stream, n - 1, at_end).result),
                      TOLVARINE_ERROR_ROOM);
            EXPECT_EQ(decode_fenced(f, stream, 0, at_end).result, error_code(output_room, 0));
          }
          // Every truncation: once with room for all, once with room for
          // exactly what it decodes to.
          for (size_t k = 0; k < stream.size(); k++) {
            const bytes cut(stream.begin(), stream.begin() + k);
            const decoded d = decode_fenced(f, cut, n, at_end);
            if (d.result >= 0) {
              EXPECT_TRUE(std::equal(d.output.begin(), d.output.end(), input.begin()));
              EXPECT_EQ(decode_fenced(f, cut, d.output.size(), at_end).output, d.output);
            } else {
              EXPECT_LT(tolvarine_error_offset(d.result), k);
            }
          }
        }
      }
    }
  }
}

// Longer cuts of real files and of mixed data: their streams decoded with
// the capacity exact, one short and none, then damaged copies of them, each
// with overwritten bytes and cut short at a random point.
TEST(FencedBuffers, LongStreamsAndDamagedCopies) {
  const bytes text = real_files();
  const bytes inputs[] = {
      bytes(text.begin(), text.begin() + std::min<size_t>(text.size(), 1000)),
      bytes(text.begin(), text.begin() + std::min<size_t>(text.size(), 40000)),
      bytes(text.begin(), text.begin() + std::min<size_t>(text.size(), 1 << 20)),
      cat({mixed(), random_bytes(5000, 9), mixed(), repeat(3000, 0), words(20000, 11)}),
  };
  std::mt19937 rng(1);
  for (const c_format& f : c_formats) {
    for (const bytes& input : inputs) {
      SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(input.size()) + " bytes");
      for (bool at_end : placements) {
        const bytes stream = compress_fenced(f, input, at_end);
        EXPECT_EQ(decode_fenced(f, stream, input.size(), at_end).output, input);
        EXPECT_EQ(tolvarine_error_kind(decode_fenced(f, stream, input.size() - 1, at_end).result),
                  TOLVARINE_ERROR_ROOM);
        EXPECT_EQ(decode_fenced(f, stream, 0, at_end).result, error_code(output_room, 0));
        for (int copy = 0; copy < 200; copy++) {
          bytes damaged = stream;
          for (int k = 0; k < 1 + copy % 4; k++) damaged[rng() % damaged.size()] = uint8_t(rng());
          if (copy % 2 == 1) damaged.resize(rng() % damaged.size());
          const decoded d = decode_fenced(f, damaged, input.size(), at_end);
          if (d.result >= 0) decode_fenced(f, damaged, d.output.size(), at_end);
        }
      }
    }
  }
}

// Streams that end or fail where the fast loops' block copies could reach
// past the decoded output or the room: a real stream followed by what decodes to little or
// nothing (empty runs, as many as the loops' margins), then by a cut run or
// a match that reaches before the output, at the start of a stream and far
// into it; and, in the plus-plus format, long matches closer than their
// length after each kind of token, where binary data holds many bytes that
// look like them.
TEST(FencedBuffers, NothingPastTheDecodedOutputAndTheFirstErrorExact) {
  const bytes text = real_files();
  // Not near and far: windows.h makes those macros.
  const bytes short_text(text.begin(), text.begin() + 3000);
  const bytes long_text(text.begin(), text.begin() + std::min<size_t>(text.size(), 200000));
  const bytes binary = cat({random_bytes(3000, 21), repeat(500, 0), words(3000, 22)});
  for (const c_format& f : c_formats) {
    const bool pp = std::string(f.name) == "pp";
    const bool b = std::string(f.name) == "b";
    const uint8_t cut_run = b ? 0x05 : 0x0A;
    const bytes full_run = cat({{uint8_t(b ? 0x7F : 0xFE)}, random_bytes(127, 23)});
    // A match that reaches before any output of fewer than 16,000 bytes.
    const bytes reaching = b ? bytes{0xBE, 0x80} : pp ? bytes{0x01, 0xFA} : bytes{0xFF};
    std::vector<bytes> tails = {{},
                                repeat(1, 0),
                                repeat(400, 0),
                                {cut_run},
                                reaching,
                                cat({repeat(400, 0), {cut_run}}),
                                cat({repeat(400, 0), reaching}),
                                cat({full_run, full_run, repeat(400, 0)}),
                                cat({full_run, full_run, repeat(400, 0), {cut_run}})};
    if (pp) {
      for (const bytes& before : {bytes{}, bytes{0x03, 0x00}, bytes{0x02, 0x41}, bytes{0x00},
                                  bytes{0x06, 0x41, 0x42, 0x43}, bytes{0x21, 0x00}}) {
        tails.push_back(cat({before, {0x01, 0x00}}));
        tails.push_back(cat({before, {0x2D, 0x00}, repeat(300, 0x41)}));
      }
    }
    for (const bytes* input : {&short_text, &long_text, &binary}) {
      for (bool at_end : placements) {
        const bytes stream = compress_fenced(f, *input, at_end);
        for (const bytes& tail : tails) {
          SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(input->size()) +
                       " bytes, a tail of " + std::to_string(tail.size()));
          const bytes whole = cat({stream, tail});
          for (size_t room : {input->size() + 600, input->size() + 40, input->size()}) {
            decode_fenced(f, whole, room, at_end);
          }
          // And in the middle of a stream, with more of it after.
          decode_fenced(f, cat({whole, stream}), 2 * input->size() + 600, at_end);
        }
      }
    }
  }
}

// The parallel call on an input long enough to be cut into chunks, into
// exactly the bound: the one-thread stream.
TEST(FencedBuffers, ParallelCompression) {
  const bytes input = cat({words(1 << 20, 5), random_bytes(1 << 20, 6), words(600000, 8)});
  const size_t bound = tolvarine_compress_bound(input.size());
  const fenced in_room(input.size());
  const fenced out_room(bound);
  for (const c_format& f : c_formats) {
    SCOPED_TRACE(f.name);
    bytes expected(bound);
    expected.resize(f.compress(input.data(), input.size(), expected.data()));
    for (bool at_end : placements) {
      uint8_t* dst = out_room.place(bound, at_end);
      const size_t length = f.compress_parallel(in_room.hold(input, at_end), input.size(), dst, 4);
      EXPECT_EQ(bytes(dst, dst + length), expected);
    }
  }
}

}  // namespace
}  // namespace tolvarine
