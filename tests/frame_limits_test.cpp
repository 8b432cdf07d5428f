// Frames at their limits: thread counts at and past the cap, the first error
// of damaged many-block frames from every decoder and thread count, sizes
// that agree with decoding on hostile frames, damage that is never room, the
// memory limit, and options that carry their size.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/block_hash.h"
#include "tests/support/frame_options.h"
#include "tests/support/test_data.h"
#include "tolvarine.h"

namespace tolvarine {
namespace {

using test::bytes;
using test::words;

const tolvarine_format all_formats[] = {TOLVARINE_FORMAT_B, TOLVARINE_FORMAT_PP,
                                        TOLVARINE_FORMAT_PP7};

// The thread counts a caller may pass: the cap, past it, and every core.
const unsigned thread_counts[] = {1, 2, 3, 4, 8, 0, 63, 64, 65, 1000, UINT_MAX};

bytes compress(const bytes& in, tolvarine_format format, unsigned log, unsigned threads,
               bool block_checksums = false) {
  tolvarine_frame_options o = TOLVARINE_FRAME_OPTIONS_INIT;
  o.format = format;
  o.block_log = log;
  o.threads = threads;
  o.block_checksums = block_checksums;
  bytes out(tolvarine_frame_compress_bound(in.size()));
  const int64_t r = tolvarine_frame_compress(in.data(), in.size(), out.data(), out.size(), &o);
  EXPECT_GE(r, 0) << tolvarine_error_name(r);
  out.resize(r < 0 ? 0 : size_t(r));
  return out;
}

// The one call's result into room bytes.
int64_t one_call(const bytes& frame, unsigned threads, size_t room, bytes* content = nullptr) {
  bytes out(room);
  const int64_t r = tolvarine_frame_decompress(frame.data(), frame.size(), out.data(), out.size(),
                                               with_threads(threads));
  if (content != nullptr && r >= 0) content->assign(out.begin(), out.begin() + r);
  return r;
}

// The decoder in pieces, fed `piece` bytes at a time into rooms of `room`:
// its error, or the content's length.
int64_t in_pieces(const bytes& frame, unsigned threads, size_t piece, size_t room,
                  uint64_t memory_limit = 0, bytes* content = nullptr) {
  tolvarine_frame_decoder* d =
      tolvarine_frame_decoder_create(with_threads(threads, memory_limit), nullptr);
  EXPECT_NE(d, nullptr);
  bytes out(room);
  uint64_t length = 0;
  int64_t r = 0;
  auto take = [&](tolvarine_output& o) {
    length += o.pos;
    if (content != nullptr) content->insert(content->end(), out.begin(), out.begin() + o.pos);
  };
  for (size_t at = 0; at < frame.size() && r >= 0; at += piece) {
    tolvarine_input in = {frame.data() + at, std::min(piece, frame.size() - at), 0};
    for (;;) {
      tolvarine_output o = {out.data(), out.size(), 0};
      r = tolvarine_frame_decoder_decompress(d, &o, &in);
      take(o);
      // Again while output waits for room or input is left.
      if (r < 0 || (in.pos == in.size && o.pos < o.size)) break;
    }
  }
  while (r >= 0) {
    tolvarine_output o = {out.data(), out.size(), 0};
    r = tolvarine_frame_decoder_finish(d, &o);
    take(o);
    if (r == 0) break;
  }
  tolvarine_frame_decoder_free(d);
  return r < 0 ? r : int64_t(length);
}

std::string describe(int64_t r) {
  if (r >= 0) return std::to_string(r) + " bytes";
  return std::string(tolvarine_error_name(r)) + " at " + std::to_string(tolvarine_error_offset(r));
}

// ---- Handmade frames ----

void put(bytes& b, uint64_t v, int n) {
  for (int k = 0; k < n; k++) b.push_back(uint8_t(v >> (8 * k)));
}

bytes header(uint8_t format, uint8_t flags, uint8_t log, uint64_t content_size = 0) {
  bytes h = {0xC7, 0x54, 0x4C, 0x56, 1, format, flags, log};
  if (flags & 1) put(h, content_size, 8);
  put(h, uint32_t(block_hash(h.data(), h.size())), 4);
  return h;
}

TEST(FrameLimits, ThreadCountsAtAndPastTheCapWork) {
  EXPECT_EQ(tolvarine_threads(1), 1u);
  EXPECT_EQ(tolvarine_threads(64), unsigned(TOLVARINE_MAX_THREADS));
  EXPECT_EQ(tolvarine_threads(65), unsigned(TOLVARINE_MAX_THREADS));
  EXPECT_EQ(tolvarine_threads(UINT_MAX), unsigned(TOLVARINE_MAX_THREADS));
  EXPECT_GE(tolvarine_threads(0), 1u);
  EXPECT_LE(tolvarine_threads(0), unsigned(TOLVARINE_MAX_THREADS));
  // More blocks than the cap has threads, so that every thread has work.
  const bytes content = words(150 << 16, 7);
  const bytes reference = compress(content, TOLVARINE_FORMAT_B, 16, 1);
  for (const unsigned threads : thread_counts) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(compress(content, TOLVARINE_FORMAT_B, 16, threads), reference);
    bytes back;
    EXPECT_EQ(one_call(reference, threads, content.size(), &back), int64_t(content.size()));
    EXPECT_EQ(back, content);
    back.clear();
    EXPECT_EQ(in_pieces(reference, threads, 100000, 1 << 20, 0, &back), int64_t(content.size()));
    EXPECT_EQ(back, content);
    for (const tolvarine_format format : all_formats) {
      bytes stream(tolvarine_compress_bound(content.size()));
      bytes one(stream.size());
      const int64_t n = format == TOLVARINE_FORMAT_B
                            ? tolvarine_b_compress_parallel(content.data(), content.size(),
                                                            stream.data(), threads)
                        : format == TOLVARINE_FORMAT_PP
                            ? tolvarine_pp_compress_parallel(content.data(), content.size(),
                                                             stream.data(), threads)
                            : tolvarine_pp7_compress_parallel(content.data(), content.size(),
                                                              stream.data(), threads);
      ASSERT_GT(n, 0);
      const int64_t m = format == TOLVARINE_FORMAT_B
                            ? tolvarine_b_compress(content.data(), content.size(), one.data())
                        : format == TOLVARINE_FORMAT_PP
                            ? tolvarine_pp_compress(content.data(), content.size(), one.data())
                            : tolvarine_pp7_compress(content.data(), content.size(), one.data());
      ASSERT_EQ(n, m);
      EXPECT_EQ(std::memcmp(stream.data(), one.data(), size_t(n)), 0);
    }
  }
}

// Every decoder, at every thread count and however the input is cut,
// reports the first fault in the frames' order, with the same kind and
// offset; decoded_size agrees where it finds the fault itself.
void expect_one_first_error(const bytes& frame, size_t room, const char* what) {
  SCOPED_TRACE(what);
  const int64_t first = one_call(frame, 1, room);
  ASSERT_LT(first, 0) << what;
  for (const unsigned threads : {1u, 2u, 3u, 4u, 8u, 0u, 64u}) {
    EXPECT_EQ(describe(one_call(frame, threads, room)), describe(first)) << "threads " << threads;
  }
  for (const unsigned threads : {1u, 2u, 3u, 0u}) {
    for (const size_t piece : {size_t(1) << 30, size_t(65536), size_t(4093)}) {
      EXPECT_EQ(describe(in_pieces(frame, threads, piece, 1 << 16)), describe(first))
          << "threads " << threads << ", pieces of " << piece;
    }
  }
  const int64_t sized = tolvarine_frame_decoded_size(frame.data(), frame.size());
  if (sized < 0 && tolvarine_error_kind(sized) != TOLVARINE_ERROR_CHECKSUM) {
    // A fault decoded_size finds is the first, unless decoding meets one in
    // a full block before it, which decoded_size does not decode.
    if (tolvarine_error_offset(sized) <= tolvarine_error_offset(first)) {
      EXPECT_EQ(describe(sized), describe(first));
    }
  }
}

TEST(FrameLimits, EveryDecoderReportsTheSameFirstErrorOfManyDamagedBlocks) {
  std::mt19937 random(49);
  for (const tolvarine_format format : all_formats) {
    for (const bool checked : {false, true}) {
      const bytes content = words(40 << 16, 11);
      const bytes frame = compress(content, format, 16, 4, checked);
      for (int trial = 0; trial < 12; trial++) {
        bytes damaged = frame;
        const int hits = 2 + trial % 3;
        for (int h = 0; h < hits; h++) {
          const size_t at = 20 + random() % (damaged.size() - 40);
          damaged[at] ^= uint8_t(1 + random() % 255);
        }
        if (one_call(damaged, 1, content.size()) >= 0) continue;  // a change no check sees
        expect_one_first_error(damaged, content.size(), checked ? "block checks" : "no checks");
      }
    }
  }
}

TEST(FrameLimits, ManyTinyBlocksAreRefusedAtTheFirstAlike) {
  // 200,000 blocks of one stored byte each, at 64 MiB blocks: every block
  // but a last must be full, so the first word is the fault.
  bytes frame = header(TOLVARINE_FORMAT_B, 4, 26);
  for (int k = 0; k < 200000; k++) {
    put(frame, 0x80000001u, 4);
    frame.push_back(uint8_t(k));
  }
  put(frame, 0, 4);
  put(frame, 0, 8);
  const int64_t at_first_word = -int64_t((uint64_t(12) << 4) | TOLVARINE_ERROR_MALFORMED);
  EXPECT_EQ(describe(tolvarine_frame_decoded_size(frame.data(), frame.size())),
            describe(at_first_word));
  expect_one_first_error(frame, 1 << 20, "tiny blocks");
  // The same blocks as streams that cannot hold a whole block.
  bytes streams = header(TOLVARINE_FORMAT_PP, 4, 26);
  for (int k = 0; k < 1000; k++) {
    put(streams, 2, 4);
    streams.push_back(2);
    streams.push_back('a');
  }
  put(streams, 0, 4);
  put(streams, 0, 8);
  const int64_t sized = tolvarine_frame_decoded_size(streams.data(), streams.size());
  EXPECT_LT(sized, 0) << describe(sized);
  EXPECT_EQ(describe(sized), describe(one_call(streams, 1, 1 << 20)));
}

TEST(FrameLimits, SizesNeverClaimMoreThanTheBytesHoldAndAgreeWithDecoding) {
  for (const tolvarine_format format : all_formats) {
    SCOPED_TRACE(format);
    // A last block of empty runs, or of nothing but a pad: decoding refuses
    // an empty block, and so does sizing.
    for (const bytes& block : {bytes{0, 0}, bytes{0, 0, 0, 0}, bytes{0}}) {
      bytes frame = header(uint8_t(format), 4, 16);
      put(frame, uint32_t(block.size()), 4);
      frame.insert(frame.end(), block.begin(), block.end());
      put(frame, 0, 4);
      put(frame, 0, 8);
      const int64_t sized = tolvarine_frame_decoded_size(frame.data(), frame.size());
      const int64_t decoded = one_call(frame, 1, 1 << 16);
      if (decoded < 0) {
        EXPECT_EQ(describe(sized), describe(decoded));
      } else {
        EXPECT_EQ(sized, decoded);
      }
    }
    // Real frames, and a longer buffer that starts with one.
    const bytes content = words(300000, 3);
    const bytes frame = compress(content, format, 16, 1);
    EXPECT_EQ(tolvarine_frame_decoded_size(frame.data(), frame.size()), int64_t(content.size()));
    const int64_t bound = tolvarine_frame_decompress_bound(frame.data(), frame.size());
    EXPECT_GE(bound, int64_t(content.size()));
    EXPECT_LE(bound, int64_t(content.size()));  // the content size bounds it
    bytes longer = frame;
    longer.insert(longer.end(), frame.begin(), frame.end());
    longer.push_back(0x55);
    EXPECT_EQ(tolvarine_frame_compressed_size(longer.data(), longer.size()), int64_t(frame.size()));
    EXPECT_EQ(tolvarine_error_kind(tolvarine_frame_compressed_size(frame.data(), frame.size() - 1)),
              TOLVARINE_ERROR_CUT);
  }
  // Without a content size, the bound follows the stored bytes alone.
  tolvarine_frame_options o = TOLVARINE_FRAME_OPTIONS_INIT;
  o.no_content_size = 1;
  o.block_log = 16;
  const bytes content = test::repeat(1 << 20, 'z');
  bytes frame(tolvarine_frame_compress_bound(content.size()));
  frame.resize(size_t(
      tolvarine_frame_compress(content.data(), content.size(), frame.data(), frame.size(), &o)));
  const int64_t bound = tolvarine_frame_decompress_bound(frame.data(), frame.size());
  EXPECT_GE(bound, int64_t(content.size()));
  EXPECT_LE(uint64_t(bound), 4 * uint64_t(frame.size()));
  // Skippable frames alone hold no frame: cut, from every call.
  bytes skippable = {0xC7, 0x54, 0x4C, 0x53, 2, 0, 0, 0, 'h', 'i'};
  const int64_t cut = -int64_t((uint64_t(skippable.size()) << 4) | TOLVARINE_ERROR_CUT);
  EXPECT_EQ(describe(tolvarine_frame_decoded_size(skippable.data(), skippable.size())),
            describe(cut));
  EXPECT_EQ(describe(one_call(skippable, 1, 16)), describe(cut));
  EXPECT_EQ(describe(in_pieces(skippable, 1, 3, 16)), describe(cut));
  EXPECT_EQ(tolvarine_frame_compressed_size(skippable.data(), skippable.size()), 10);
}

TEST(FrameLimits, DamageIsNeverRoomWhereTheRoomHoldsTheStatedContent) {
  for (const tolvarine_format format : all_formats) {
    const bytes content = words(200, 9);
    const bytes frame = compress(content, format, 16, 1);
    for (size_t at = 0; at < frame.size(); at++) {
      for (const uint8_t flip : {uint8_t(1), uint8_t(0x80), uint8_t(0xFF)}) {
        bytes damaged = frame;
        damaged[at] ^= flip;
        for (const unsigned threads : {1u, 3u}) {
          const int64_t r = one_call(damaged, threads, content.size());
          EXPECT_NE(tolvarine_error_kind(r), TOLVARINE_ERROR_ROOM)
              << "format " << format << ", byte " << at << " ^ " << int(flip);
          if (r < 0) {
            EXPECT_EQ(describe(in_pieces(damaged, threads, 7, 64)), describe(r));
          }
        }
      }
    }
  }
}

// A damaged block decodes in the room of its own content alone: whatever it
// leaves there, every other block's bytes are its content or untouched, at
// every thread count.
TEST(FrameLimits, AFailedBlockTouchesNoOtherBlock) {
  std::mt19937 random(51);
  for (const tolvarine_format format : all_formats) {
    const bytes content = words(24 << 16, 13);
    tolvarine_frame_options o = TOLVARINE_FRAME_OPTIONS_INIT;
    o.format = format;
    o.block_log = 16;
    o.no_content_checksum = 1;
    bytes frame(tolvarine_frame_compress_bound(content.size()));
    frame.resize(size_t(
        tolvarine_frame_compress(content.data(), content.size(), frame.data(), frame.size(), &o)));
    for (int trial = 0; trial < 24; trial++) {
      bytes damaged = frame;
      damaged[20 + random() % (frame.size() - 40)] ^= 0x5A;
      for (const unsigned threads : {1u, 2u, 3u, 8u, 0u}) {
        bytes out(content.size(), 0xEE);
        const int64_t r = tolvarine_frame_decompress(damaged.data(), damaged.size(), out.data(),
                                                     out.size(), with_threads(threads));
        if (r >= 0) continue;
        size_t bad_blocks = 0;
        for (size_t b = 0; b < 24; b++) {
          const size_t at = b << 16;
          const bool good =
              std::equal(out.begin() + at, out.begin() + at + (1 << 16), content.begin() + at);
          const bool untouched = std::all_of(out.begin() + at, out.begin() + at + (1 << 16),
                                             [](uint8_t v) { return v == 0xEE; });
          if (!good && !untouched) bad_blocks++;
        }
        // One damaged byte fails one block: no other holds other bytes.
        EXPECT_LE(bad_blocks, 1u) << "format " << format << ", threads " << threads;
      }
    }
  }
}

TEST(FrameLimits, TheMemoryLimitIsHeldAtTheHeader) {
  const bytes content = words(3 << 20, 5);
  const bytes frame = compress(content, TOLVARINE_FORMAT_B, 20, 1);
  const uint64_t block = 1 << 20;
  // At the limit it decodes; just under it, the header is refused before
  // anything is reserved.
  EXPECT_EQ(in_pieces(frame, 4, 1 << 16, 1 << 16, 2 * block), int64_t(content.size()));
  EXPECT_EQ(in_pieces(frame, 0, 1 << 16, 1 << 16, 5 * block), int64_t(content.size()));
  const int64_t refused = in_pieces(frame, 1, 1 << 16, 1 << 16, 2 * block - 1);
  EXPECT_EQ(tolvarine_error_kind(refused), TOLVARINE_ERROR_MEMORY_LIMIT) << describe(refused);
  EXPECT_EQ(tolvarine_error_offset(refused), 7u);
  EXPECT_STREQ(tolvarine_error_name(refused), "past the memory limit");
  // A tiny frame that claims 64 MiB blocks costs what it holds, whatever
  // the threads.
  const bytes tiny = compress(test::text("tiny"), TOLVARINE_FORMAT_B, 26, 1);
  for (const unsigned threads : {1u, 0u, 64u}) {
    EXPECT_EQ(in_pieces(tiny, threads, 5, 16), 4);
  }
}

TEST(FrameLimits, OptionsCarryTheirSize) {
  const bytes content = words(1000, 1);
  bytes out(tolvarine_frame_compress_bound(content.size()));
  struct later {  // options as a later header might have them
    tolvarine_frame_options known;
    uint64_t added;
  };
  later l = {TOLVARINE_FRAME_OPTIONS_INIT, 0};
  l.known.size = sizeof l;
  auto compress_with = [&](const tolvarine_frame_options* o) {
    return tolvarine_frame_compress(content.data(), content.size(), out.data(), out.size(), o);
  };
  EXPECT_GT(compress_with(&l.known), 0);
  l.added = 1;
  EXPECT_EQ(tolvarine_error_kind(compress_with(&l.known)), TOLVARINE_ERROR_ARGUMENT);
  struct bad_case {
    const char* name;
    void (*spoil)(tolvarine_frame_options&);
  };
  const bad_case bad[] = {
      {"size too small", [](tolvarine_frame_options& o) { o.size = sizeof(size_t); }},
      {"size zero", [](tolvarine_frame_options& o) { o.size = 0; }},
      {"format -1", [](tolvarine_frame_options& o) { o.format = -1; }},
      {"format 3", [](tolvarine_frame_options& o) { o.format = 3; }},
      {"block log 15", [](tolvarine_frame_options& o) { o.block_log = 15; }},
      {"block log 27", [](tolvarine_frame_options& o) { o.block_log = 27; }},
  };
  for (const bad_case& c : bad) {
    tolvarine_frame_options o = TOLVARINE_FRAME_OPTIONS_INIT;
    c.spoil(o);
    EXPECT_EQ(tolvarine_error_kind(compress_with(&o)), TOLVARINE_ERROR_ARGUMENT) << c.name;
    int64_t error = 0;
    EXPECT_EQ(tolvarine_frame_encoder_create(&o, &error), nullptr) << c.name;
    EXPECT_EQ(tolvarine_error_kind(error), TOLVARINE_ERROR_ARGUMENT) << c.name;
  }
  tolvarine_frame_decoder_options d = TOLVARINE_FRAME_DECODER_OPTIONS_INIT;
  d.size = 1;
  int64_t error = 0;
  EXPECT_EQ(tolvarine_frame_decoder_create(&d, &error), nullptr);
  EXPECT_EQ(tolvarine_error_kind(error), TOLVARINE_ERROR_ARGUMENT);
  EXPECT_EQ(tolvarine_error_kind(tolvarine_frame_decompress(out.data(), 8, nullptr, 0, &d)),
            TOLVARINE_ERROR_ARGUMENT);
  tolvarine_frame_decoder* fine = tolvarine_frame_decoder_create(nullptr, &error);
  EXPECT_NE(fine, nullptr);
  EXPECT_EQ(error, 0);
  tolvarine_frame_decoder_free(fine);
}

TEST(FrameLimits, SmallFaultsAreMended) {
  // Null input to the encoders is a bad argument, not a crash nor nothing.
  uint8_t room[64];
  tolvarine_output out = {room, sizeof room, 0};
  tolvarine_frame_encoder* e = tolvarine_frame_encoder_create(nullptr, nullptr);
  EXPECT_EQ(tolvarine_error_kind(tolvarine_frame_encoder_compress(e, &out, nullptr)),
            TOLVARINE_ERROR_ARGUMENT);
  tolvarine_frame_encoder_free(e);
  tolvarine_b_encoder* b = tolvarine_b_encoder_create();
  EXPECT_EQ(tolvarine_error_kind(tolvarine_b_encoder_compress(b, &out, nullptr)),
            TOLVARINE_ERROR_ARGUMENT);
  tolvarine_b_encoder_free(b);
  tolvarine_pp7_decoder* d = tolvarine_pp7_decoder_create();
  EXPECT_EQ(tolvarine_error_kind(tolvarine_pp7_decoder_decompress(d, &out, nullptr)),
            TOLVARINE_ERROR_ARGUMENT);
  tolvarine_pp7_decoder_free(d);
  // A bound that cannot be had is 0, never a wrapped small number.
  EXPECT_EQ(tolvarine_frame_compress_bound(UINT64_MAX), 0u);
  EXPECT_GT(tolvarine_frame_compress_bound(uint64_t(1) << 40), uint64_t(1) << 40);
  // Values no call returns are not "no error".
  for (const int64_t never : {int64_t(-16), int64_t(-12), int64_t(-14), INT64_MIN}) {
    EXPECT_EQ(tolvarine_error_kind(never), TOLVARINE_ERROR_UNKNOWN) << never;
    EXPECT_TRUE(tolvarine_is_error(never));
    EXPECT_STREQ(tolvarine_error_name(never), "unknown error");
    EXPECT_EQ(tolvarine_error_offset(never), 0u);
  }
  EXPECT_EQ(tolvarine_error_kind(0), TOLVARINE_OK);
  EXPECT_STREQ(tolvarine_error_name(5), "no error");
}

}  // namespace
}  // namespace tolvarine
