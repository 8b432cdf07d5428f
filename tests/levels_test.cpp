// Compression levels: every level's streams decode with the decoders as
// they are, frames record nothing of the level and never depend on the
// threads, and the nearest level writes the exact parse's token kinds and
// lengths on every input, so its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/core.h"
#include "tests/support/formats.h"
#include "tests/support/reference.h"
#include "tests/support/test_data.h"
#include "tolvarine.h"

namespace tolvarine {
namespace {

using test::bytes;
using test::cat;
using test::random_bytes;
using test::repeat;
using test::text;
using test::words;

using test::format_row;
using test::formats;

bytes at_level(const format_row& f, const bytes& in, unsigned level) {
  bytes out(size_t(compress_bound(in.size())) + 1);
  std::vector<uint8_t> work(level_work_size);
  const uint32_t n =
      f.compress_level(in.data(), uint32_t(in.size()), out.data(), work.data(), level);
  out.resize(n);
  return out;
}

std::vector<int32_t> token_shapes(reference::format f, const bytes& s) {
  return reference::token_shapes(f, s.data(), s.size());
}

// Inputs of every kind a parse meets: text, binaries, runs, short periods
// and repeated lines, incompressible bytes, and keys crafted to collide.
std::vector<std::pair<std::string, bytes>> inputs() {
  std::vector<std::pair<std::string, bytes>> all = {
      {"empty", {}},
      {"one byte", {7}},
      {"words", words(300000, 1)},
      {"random", random_bytes(200000, 2)},
      {"header, then random", cat({repeat(200, 'x'), random_bytes(150000, 6)})},
      {"zeros", repeat(200000, 0)},
      {"mixed", cat({random_bytes(20000, 3), repeat(5000, 'a'), words(40000, 4),
                     random_bytes(17, 5), repeat(40, 'z')})},
  };
  for (const uint32_t period :
       {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 130u, 200u}) {
    bytes b;
    const bytes unit = random_bytes(period, period);
    while (b.size() < 50000) b.insert(b.end(), unit.begin(), unit.end());
    all.push_back({"period " + std::to_string(period), b});
  }
  std::string lines;
  for (int k = 0; lines.size() < 100000; k++) lines += "id=" + std::to_string(k % 977) + " ok\n";
  all.push_back({"short lines", text(lines)});
  // Records that repeat with a byte changed in each, over several of the
  // stretches a fast parse may take in turn: a miss, then a match at the
  // last distance again, at every stretch's end.
  const bytes record = random_bytes(100, 8);
  const bytes noise = random_bytes(2000, 9);
  bytes records;
  for (size_t k = 0; records.size() < 600000; k++) {
    bytes r = record;
    r[noise[k % noise.size()] % r.size()] ^= 0x5A;
    records.insert(records.end(), r.begin(), r.end());
  }
  all.push_back({"noisy records", records});
#if !defined(_WIN32)  // corpus files, where the corpus sits beside the project and xz runs
  const std::string dir = std::string(TOLVARINE_SOURCE_DIR) + "/../shared/corpus/";
  for (const char* file : {"alice29.txt", "kennedy.xls", "nci", "ooffice", "xargs.1"}) {
    const std::string command = "xz -dc '" + dir + file + ".xz' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) continue;
    bytes b(1 << 20);
    b.resize(std::fread(b.data(), 1, b.size(), pipe));
    pclose(pipe);
    if (!b.empty()) all.push_back({file, b});
  }
#endif
  // Distances at the window's edge: the same block again 16,380 to 16,400
  // bytes on, and 130 to 140 for the seven-bit format's window.
  for (const uint32_t gap : {16371u, 16379u, 16383u, 16387u, 16391u, 16392u, 127u, 135u, 136u}) {
    const bytes block = random_bytes(64, gap);
    all.push_back({"gap " + std::to_string(gap),
                   cat({block, random_bytes(gap - 64, gap + 1), block, block})});
  }
  return all;
}

TEST(Levels, NearestHasTheExactParsesTokensOnEveryInput) {
  for (const format_row& f : formats) {
    for (const auto& [name, in] : inputs()) {
      const bytes exact = at_level(f, in, TOLVARINE_LEVEL_EXACT);
      const bytes nearest = at_level(f, in, TOLVARINE_LEVEL_NEAREST);
      EXPECT_EQ(nearest.size(), exact.size()) << f.name << " " << name;
      EXPECT_EQ(token_shapes(f.plain, nearest), token_shapes(f.plain, exact))
          << f.name << " " << name;
    }
  }
}

TEST(Levels, EveryLevelDecodesWithTheDecoders) {
  for (const format_row& f : formats) {
    for (const auto& [name, in] : inputs()) {
      for (unsigned level = TOLVARINE_LEVEL_FASTEST; level <= TOLVARINE_LEVEL_MAX; level++) {
        const bytes s = at_level(f, in, level);
        // The fast levels give up on data that does not compress, and on
        // nothing else here; past a header that saves a few bytes too,
        // but for the seven-bit format, which gives up only where nothing
        // matched.
        const bool header = name == "header, then random";
        if (level <= TOLVARINE_LEVEL_FAST &&
            (name == "random" || (header && std::string(f.name) != "pp7"))) {
          EXPECT_EQ(s.size(), in.size()) << f.name << " " << name;
          continue;
        }
        if (header) {
          EXPECT_GT(s.size(), in.size()) << f.name << " level " << level;
        }
        const reference::decoded plain = reference::decode(f.plain, s.data(), uint32_t(s.size()));
        ASSERT_FALSE(plain.malformed) << f.name << " " << name << " level " << level;
        ASSERT_EQ(plain.output, in) << f.name << " " << name << " level " << level;
        ASSERT_LE(s.size(), compress_bound(in.size())) << f.name << " " << name;
      }
    }
  }
}

// The stream of the exact level is the bare stream calls'.
TEST(Levels, ExactIsTheProgramsParse) {
  const bytes in = cat({words(100000, 9), random_bytes(3000, 10), repeat(3000, 1)});
  for (const format_row& f : formats) {
    bytes bare(tolvarine_compress_bound(in.size()));
    const int64_t n = f.compress(in.data(), in.size(), bare.data());
    ASSERT_GE(n, 0);
    bare.resize(size_t(n));
    EXPECT_EQ(at_level(f, in, TOLVARINE_LEVEL_EXACT), bare) << f.name;
  }
}

bytes frame(const bytes& in, int format, int level, unsigned threads, unsigned block_log = 16) {
  tolvarine_frame_options o = TOLVARINE_FRAME_OPTIONS_INIT;
  o.format = format;
  o.level = level;
  o.threads = threads;
  o.block_log = block_log;
  bytes out(size_t(tolvarine_frame_compress_bound(in.size())));
  const int64_t n = tolvarine_frame_compress(in.data(), in.size(), out.data(), out.size(), &o);
  EXPECT_GE(n, 0) << tolvarine_error_name(n);
  out.resize(n < 0 ? 0 : size_t(n));
  return out;
}

TEST(Levels, FramesAtEveryLevelAndThreadCount) {
  const bytes in = cat({words(400000, 11), random_bytes(70000, 12), repeat(90000, 0)});
  for (int format = 0; format < TOLVARINE_FORMAT_COUNT; format++) {
    const bytes exact = frame(in, format, TOLVARINE_LEVEL_EXACT, 1);
    for (int level = 0; level <= TOLVARINE_LEVEL_MAX; level++) {
      const bytes one = frame(in, format, level, 1);
      for (const unsigned threads : {2u, 5u, 0u}) {
        EXPECT_EQ(frame(in, format, level, threads), one)
            << format << " " << level << " " << threads;
      }
      bytes back(in.size());
      EXPECT_EQ(
          tolvarine_frame_decompress(one.data(), one.size(), back.data(), back.size(), nullptr),
          int64_t(in.size()));
      EXPECT_EQ(back, in);
      // Nothing of the level is in the frame's header: only its blocks differ.
      EXPECT_TRUE(std::equal(one.begin(), one.begin() + 20, exact.begin())) << level;
      if (level == 0 || level == TOLVARINE_LEVEL_NEAREST) {
        EXPECT_EQ(one.size(), exact.size()) << format;
      }
    }
    EXPECT_EQ(frame(in, format, 0, 1), frame(in, format, TOLVARINE_LEVEL_DEFAULT, 1));
  }
}

TEST(Levels, OptionsOfEveryVersionAndBadLevels) {
  const bytes in = words(50000, 13);
  bytes out(size_t(tolvarine_frame_compress_bound(in.size())));
  tolvarine_frame_options o = TOLVARINE_FRAME_OPTIONS_INIT;
  for (const int level : {-1, TOLVARINE_LEVEL_MAX + 1, 100}) {
    o.level = level;
    EXPECT_EQ(tolvarine_error_kind(
                  tolvarine_frame_compress(in.data(), in.size(), out.data(), out.size(), &o)),
              TOLVARINE_ERROR_ARGUMENT)
        << level;
    int64_t error = 0;
    EXPECT_EQ(tolvarine_frame_encoder_create(&o, &error), nullptr);
    EXPECT_EQ(tolvarine_error_kind(error), TOLVARINE_ERROR_ARGUMENT);
  }
  // A caller built with the header before levels passes the smaller struct:
  // taken, at the default level; a size between the two is refused.
  o = TOLVARINE_FRAME_OPTIONS_INIT;
  o.level = 0;
  const int64_t now = tolvarine_frame_compress(in.data(), in.size(), out.data(), out.size(), &o);
  const bytes expected(out.begin(), out.begin() + (now < 0 ? 0 : now));
  o.size = TOLVARINE_FRAME_OPTIONS_SIZE_3_0;
  o.level = 1;  // past the old struct: never read
  const int64_t old = tolvarine_frame_compress(in.data(), in.size(), out.data(), out.size(), &o);
  ASSERT_EQ(old, now);
  EXPECT_EQ(bytes(out.begin(), out.begin() + old), expected);
  o.size = TOLVARINE_FRAME_OPTIONS_SIZE_3_0 + 4;
  EXPECT_EQ(tolvarine_error_kind(
                tolvarine_frame_compress(in.data(), in.size(), out.data(), out.size(), &o)),
            TOLVARINE_ERROR_ARGUMENT);
}

}  // namespace
}  // namespace tolvarine
