// Frames: the same bytes from every entry point and thread count, the
// content back from every decoder, and an error with an offset for every
// cut, every damaged byte that changes the content, other data and bytes
// after the last frame. Inputs and rooms lie against pages that may not be
// touched, so that a byte read or written outside them ends the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/block_hash.h"
#include "tests/support/fenced.h"
#include "tests/support/frame_options.h"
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

// The hash test below indexes its table by the enum's value, not by the position here, so a format
// added to this list needs a row there at its own value.
const tolvarine_format all_formats[] = {TOLVARINE_FORMAT_B, TOLVARINE_FORMAT_PP,
                                        TOLVARINE_FORMAT_PP7};

// Tests run on one thread unless they ask for more. A block_log of 0 is accepted where 15 is
// refused, so it is no block size but leaves the choice to the library.
tolvarine_frame_options options(tolvarine_format format, unsigned block_log = 0,
                                unsigned threads = 1) {
  // The initializer fills the fields not set below, the struct's size and the level among them;
  // the library checks both.
  tolvarine_frame_options o = TOLVARINE_FRAME_OPTIONS_INIT;
  o.format = format;
  o.block_log = block_log;
  o.threads = threads;
  return o;
}

// The room is the library's own bound, so running out of it is not an excuse for failing. A
// failure is recorded and an empty result returned, so the calling test goes on and its
// comparisons fail as well.
bytes compress(const bytes& in, const tolvarine_frame_options& o) {
  bytes out(tolvarine_frame_compress_bound(in.size()));
  const int64_t r = tolvarine_frame_compress(in.data(), in.size(), out.data(), out.size(), &o);
  EXPECT_GE(r, 0) << tolvarine_error_name(r);
  // A negative r must not reach size_t, where it would become a huge length.
  out.resize(r < 0 ? 0 : size_t(r));
  return out;
}

// What a coder gives: its output, and 0 or the error it ended with.
struct decoded {
  bytes content;
  int64_t error;
};

// Runs a coder in pieces: step(out, in) over the data cut as in_sizes
// says, then end(out), into output pieces as out_sizes says, both cycling.
template <class Step, class End>
decoded in_pieces(const bytes& data, std::vector<size_t> in_sizes, std::vector<size_t> out_sizes,
                  Step step, End end) {
  decoded result = {{}, 0};
  // This caps an output piece at 1 MiB, whatever out_sizes asks for.
  std::vector<uint8_t> room(1 << 20);
  // k counts output calls, and the input sizes are picked with it too, so the two cycles are tied
  // together: a piece that takes three output calls moves the input choice on by three.
  size_t pos = 0, k = 0;
  auto collect = [&](auto call) {
    for (;;) {
      const size_t size = std::min(room.size(), out_sizes[k++ % out_sizes.size()]);
      tolvarine_output out = {room.data(), size, 0};
      const int64_t r = call(&out);
      // Bytes are collected before the error is looked at, so what a failing call wrote is kept;
      // the cut test compares it with the start of the content.
      result.content.insert(result.content.end(), room.begin(), room.begin() + out.pos);
      if (r < 0) result.error = r;
      // A positive r with a full output means more is waiting, so the call is repeated with a
      // fresh room. Zero, an error, or space left over ends the round.
      if (r <= 0 || out.pos < out.size) return;
    }
  };
  while (pos < data.size() && result.error == 0) {
    // A size of 0 in in_sizes would loop for ever: the piece would be empty, so neither pos nor k
    // would move.
    const size_t size = std::min(data.size() - pos, in_sizes[k % in_sizes.size()]);
    tolvarine_input piece = {data.data() + pos, size, 0};
    // A round may end with part of the piece unread, so the step is repeated on the same piece,
    // whose pos keeps the place, until it is used up or an error comes.
    while (piece.pos < piece.size && result.error == 0) {
      collect([&](tolvarine_output* out) { return step(out, &piece); });
    }
    pos += size;
  }
  // Finishing after an error could replace the first error with another, so it is skipped. With
  // empty data the loop above does not run and this is the sole call made.
  if (result.error == 0) collect(end);
  return result;
}

// Starts a new encoder for each call, so no state carries over between the piece sizes under test.
// The checks are EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
bytes compress_in_pieces(const bytes& in, const tolvarine_frame_options& o,
                         std::vector<size_t> in_sizes, std::vector<size_t> out_sizes) {
  tolvarine_frame_encoder* e = tolvarine_frame_encoder_create(&o, nullptr);
  EXPECT_NE(e, nullptr);
  const decoded frame = in_pieces(
      in, in_sizes, out_sizes,
      [&](tolvarine_output* out, tolvarine_input* piece) {
        return tolvarine_frame_encoder_compress(e, out, piece);
      },
      [&](tolvarine_output* out) { return tolvarine_frame_encoder_finish(e, out); });
  tolvarine_frame_encoder_free(e);
  EXPECT_EQ(frame.error, 0) << tolvarine_error_name(frame.error);
  return frame.content;
}

// Into room enough for any content here, so that damage reads as damage.
decoded decompress(const bytes& frame, unsigned threads = 1) {
  // Static, so that thousands of damaged frames do not each allocate 16 MiB. Old bytes stay in it
  // between calls, which is why the result is copied from the first r bytes alone.
  static bytes room(16 << 20);
  const int64_t r = tolvarine_frame_decompress(frame.data(), frame.size(), room.data(), room.size(),
                                               with_threads(threads));
  if (r < 0) return {{}, r};
  // Checked on each success, also for frames written without a content size and for several frames
  // in a row, so the size query has to agree with the decoder there too.
  const int64_t size = tolvarine_frame_decoded_size(frame.data(), frame.size());
  EXPECT_EQ(size, r);
  return {bytes(room.begin(), room.begin() + r), 0};
}

// Leaves the error to the caller, since many callers expect one. The content then holds what came
// out before it.
decoded decompress_in_pieces(const bytes& frame, unsigned threads, std::vector<size_t> in_sizes,
                             std::vector<size_t> out_sizes) {
  tolvarine_frame_decoder* d = tolvarine_frame_decoder_create(with_threads(threads), nullptr);
  EXPECT_NE(d, nullptr);
  const decoded result = in_pieces(
      frame, in_sizes, out_sizes,
      [&](tolvarine_output* out, tolvarine_input* piece) {
        return tolvarine_frame_decoder_decompress(d, out, piece);
      },
      [&](tolvarine_output* out) { return tolvarine_frame_decoder_finish(d, out); });
  tolvarine_frame_decoder_free(d);
  return result;
}

// Inputs that cover one block, several, a short last block and stored ones.
struct content_case {
  const char* name;
  bytes content;
};
// The sizes are meant for a block_log of 16, that is blocks of 65536 bytes, which the test below
// sets. The random case of 150000 bytes is then two full blocks and one of 18928. With another
// block_log the names would no longer fit.
const std::vector<content_case>& contents() {
  static const std::vector<content_case> cases = {
      {"empty", {}},
      {"one byte", text("x")},
      {"short text", text("a frame, a frame, a frame around the streams")},
      {"exactly a block", words(1 << 16, 1)},
      {"a block and a byte", words((1 << 16) + 1, 2)},
      {"random, stored", random_bytes(150000, 3)},
      {"mixed", cat({words(100000, 4), random_bytes(70000, 5), repeat(90000, 0)})},
  };
  return cases;
}

TEST(FrameTest, EveryEntryPointAndThreadCountWritesTheSameBytesAndReadsThemBack) {
  for (tolvarine_format format : all_formats) {
    for (const content_case& c : contents()) {
      SCOPED_TRACE(std::string(c.name) + ", format " + std::to_string(format));
      tolvarine_frame_options o = options(format, 16);
      // Written on one thread, this is the reference that the other thread counts must match and
      // that both decoders read.
      const bytes one = compress(c.content, o);
      for (unsigned threads : {2u, 4u, 0u}) {
        o.threads = threads;
        EXPECT_EQ(compress(c.content, o), one) << threads << " threads";
        const decoded back = decompress(one, threads);
        EXPECT_EQ(back.error, 0) << tolvarine_error_name(back.error);
        EXPECT_EQ(back.content, c.content);
      }
      // The encoder in pieces writes no content size, and otherwise the same.
      o.no_content_size = 1;
      for (unsigned threads : {1u, 3u}) {
        o.threads = threads;
        // The one-call frame with the content size left out, which is what the encoder in pieces
        // has to match.
        const bytes sized = compress(c.content, o);
        // The inputs run from a single byte to more than a block, and the one-byte and nine-byte
        // outputs make the encoder hand over its bytes across many calls.
        EXPECT_EQ(compress_in_pieces(c.content, o, {1, 4093, 70000}, {1, 9, 1 << 20}), sized);
        EXPECT_EQ(compress_in_pieces(c.content, o, {1 << 20}, {1 << 20}), sized);
        // Decodes the frame that does carry its content size. Pieces of 1 and 17 bytes split its
        // fields, and 65545 is a little more than a block.
        const decoded back = decompress_in_pieces(one, threads, {1, 17, 65536 + 9}, {3, 1 << 20});
        EXPECT_EQ(back.error, 0) << tolvarine_error_name(back.error);
        EXPECT_EQ(back.content, c.content);
      }
    }
  }
}

TEST(FrameTest, TheSettingsAreReadBack) {
  const bytes content = words(200000, 6);
  for (tolvarine_format format : all_formats) {
    // 200000 bytes make four blocks at 16 and a single one at 20 and 26, where the block is larger
    // than the content.
    for (unsigned log : {16u, 20u, 26u}) {
      // The three low bits give all eight combinations of the flags. With bits = 5, block
      // checksums are on, the content checksum stays, and the size is left out.
      for (int bits = 0; bits < 8; bits++) {
        tolvarine_frame_options o = options(format, log);
        o.block_checksums = bits & 1;
        o.no_content_checksum = bits & 2;
        o.no_content_size = bits & 4;
        const bytes frame = compress(content, o);
        tolvarine_frame_header h;
        const int64_t size = tolvarine_frame_read_header(frame.data(), frame.size(), &h);
        // The fields of h start out unset, so the test stops here if the header could not be read.
        ASSERT_GT(size, 0);
        EXPECT_EQ(h.skippable, 0);
        EXPECT_EQ(h.format, format);
        EXPECT_EQ(h.block_log, log);
        EXPECT_EQ(h.block_checksums, o.block_checksums);
        EXPECT_EQ(h.content_checksum, !o.no_content_checksum);
        EXPECT_EQ(h.has_content_size, !o.no_content_size);
        // An absent size reads as 0, just like that of empty content; has_content_size tells the
        // two apart.
        EXPECT_EQ(h.content_size, o.no_content_size ? 0 : content.size());
        EXPECT_EQ(h.header_size, uint64_t(size));
        EXPECT_EQ(decompress(frame).content, content);
      }
    }
  }
  // One below the smallest log used above. The room of 256 bytes is ample for one byte of input,
  // so the error must come from the options.
  tolvarine_frame_options bad = options(TOLVARINE_FORMAT_B, 15);
  uint8_t room[256];
  EXPECT_EQ(tolvarine_error_kind(tolvarine_frame_compress("x", 1, room, sizeof room, &bad)),
            TOLVARINE_ERROR_ARGUMENT);
  EXPECT_EQ(tolvarine_frame_encoder_create(&bad, nullptr), nullptr);
  // One past the last format; everything else in the options is valid, so the format alone is
  // refused.
  bad = options(tolvarine_format(3));
  EXPECT_EQ(tolvarine_error_kind(tolvarine_frame_compress("x", 1, room, sizeof room, &bad)),
            TOLVARINE_ERROR_ARGUMENT);
}

TEST(FrameTest, DataThatDoesNotCompressGrowsByLittle) {
  const bytes content = random_bytes(3 << 20, 7);
  for (tolvarine_format format : all_formats) {
    const bytes frame = compress(content, options(format));
    // The 64 bytes have to cover the header, the cost of all blocks and the end of the frame. In
    // blocks of 64 KiB, 3 MiB would be 48 blocks, leaving little more than one byte for each, so
    // this also depends on the default block size.
    EXPECT_LE(frame.size(), content.size() + 64);
    EXPECT_LE(frame.size(), tolvarine_frame_compress_bound(content.size()));
  }
}

// Frames for the loss tests: a block of text and a short stored one, with
// block checksums or without.
bytes small_frame(tolvarine_format format, int block_checksums) {
  // With a log of 16 the 65536 bytes of words fill the first block exactly, and the 3000 random
  // bytes get the second to themselves.
  tolvarine_frame_options o = options(format, 16);
  o.block_checksums = block_checksums;
  return compress(cat({words(1 << 16, 8), random_bytes(3000, 9)}), o);
}

// The kinds that blame the data. ROOM and ARGUMENT blame the caller and count as failures here,
// which is why decompress offers far more room than the contents need.
bool is_frame_error(int64_t r) {
  switch (tolvarine_error_kind(r)) {
    case TOLVARINE_ERROR_MALFORMED:
    case TOLVARINE_ERROR_CUT:
    case TOLVARINE_ERROR_CHECKSUM:
    case TOLVARINE_ERROR_NOT_FRAME:
    case TOLVARINE_ERROR_UNSUPPORTED: return true;
    default: return false;
  }
}

TEST(FrameTest, EveryCutIsReportedAtItsEnd) {
  for (tolvarine_format format : all_formats) {
    const bytes frame = small_frame(format, 1);
    const bytes content = decompress(frame).content;
    // Starts at 0, where empty input counts as a cut, and stops one short of the whole frame,
    // which would decode.
    for (size_t cut = 0; cut < frame.size(); cut++) {
      const bytes part(frame.begin(), frame.begin() + cut);
      const decoded one = decompress(part);
      // ASSERT ends the test at the first wrong cut; a fault common to all cuts would otherwise
      // print thousands of messages.
      ASSERT_EQ(tolvarine_error_kind(one.error), TOLVARINE_ERROR_CUT) << "cut at " << cut;
      ASSERT_EQ(tolvarine_error_offset(one.error), cut);
      EXPECT_LT(tolvarine_frame_decoded_size(part.data(), part.size()), 0);
      // Decoding in pieces at each cut would be slow, so every 97th is taken, and the last 19
      // cuts, where the end of the frame is read.
      if (cut % 97 == 0 || cut + 20 > frame.size()) {
        // The piece size varies with the cut, from 1 to 5000: cut 97 arrives in one piece, cut
        // 5044 in pieces of 45. The + 1 keeps it from being 0, on which in_pieces would never
        // advance.
        const decoded pieces = decompress_in_pieces(part, 1, {cut % 5000 + 1}, {1 << 20});
        ASSERT_EQ(tolvarine_error_kind(pieces.error), TOLVARINE_ERROR_CUT) << "cut at " << cut;
        ASSERT_EQ(tolvarine_error_offset(pieces.error), cut);
        // What came out before the error is the content's start.
        ASSERT_LE(pieces.content.size(), content.size());
        // This form of std::equal does not know where content ends, so the length check has to
        // come first.
        ASSERT_TRUE(std::equal(pieces.content.begin(), pieces.content.end(), content.begin()));
      }
    }
  }
}

TEST(FrameTest, NoChangedByteGivesOtherContentWithoutAnError) {
  for (tolvarine_format format : all_formats) {
    for (int checks : {0, 1}) {
      const bytes frame = small_frame(format, checks);
      const bytes content = decompress(frame).content;
      int errors = 0;
      for (size_t at = 0; at < frame.size(); at++) {
        bytes damaged = frame;
        // Flips one bit, moving through the eight positions: byte 0 loses or gains bit 0, byte 9
        // bit 1. The byte therefore always changes.
        damaged[at] ^= uint8_t(1u << (at % 8));
        const decoded back = decompress(damaged);
        // A change that goes unnoticed is allowed as long as the content is the same.
        if (back.error == 0) {
          ASSERT_EQ(back.content, content) << "byte " << at << " changed";
          continue;
        }
        errors++;
        ASSERT_TRUE(is_frame_error(back.error)) << tolvarine_error_name(back.error);
        ASSERT_LE(tolvarine_error_offset(back.error), frame.size());
        if (at % 331 == 0) {
          const decoded pieces = decompress_in_pieces(damaged, 1, {4096}, {1 << 20});
          // An error value holds both kind and offset, so this one comparison covers the two.
          ASSERT_EQ(pieces.error, back.error) << "byte " << at << " changed";
        }
      }
      // Without this, a decoder that let most damage pass with the content intact would still
      // satisfy the checks above. A frame of 10000 bytes needs at least 9001 reported changes.
      EXPECT_GT(errors, int(frame.size() * 9 / 10));
    }
  }
}

TEST(FrameTest, DamageInLargeFramesIsCaughtOnEveryThreadCount) {
  const bytes content = cat({words(3 << 20, 10), random_bytes(1 << 20, 11), words(2 << 20, 12)});
  // The seed is fixed and the standard defines this generator's numbers, so a failure can be
  // repeated. One generator serves all formats, so adding or reordering formats changes which
  // bytes are hit.
  std::mt19937 rng(13);
  for (tolvarine_format format : all_formats) {
    const bytes frame = compress(content, options(format));
    for (int k = 0; k < 40; k++) {
      bytes damaged = frame;
      const size_t at = rng() % frame.size();
      // The mask is 1 to 255 and never 0, which would leave the byte as it was.
      damaged[at] ^= uint8_t(1 + rng() % 255);
      const decoded one = decompress(damaged, 1);
      if (one.error == 0) {
        ASSERT_EQ(one.content, content) << "byte " << at;
      } else {
        ASSERT_TRUE(is_frame_error(one.error));
      }
      for (unsigned threads : {4u, 0u}) {
        // Several threads may meet damage in another order, but the kind and offset reported must
        // be those of one thread; where one thread finds no error, neither may they.
        ASSERT_EQ(decompress(damaged, threads).error, one.error) << threads << " threads";
      }
      // The second input size is far larger than the frame and is cut down to what is left, so the
      // decoder may get the rest in a single piece.
      const int64_t pieces = decompress_in_pieces(damaged, 3, {100000, 1 << 30}, {1 << 20}).error;
      ASSERT_EQ(pieces, one.error)
          << tolvarine_error_name(pieces) << " at " << tolvarine_error_offset(pieces) << ", "
          << tolvarine_error_name(one.error) << " at " << tolvarine_error_offset(one.error)
          << "; byte " << at;
    }
  }
}

TEST(FrameTest, OtherDataAndBytesAfterTheFramesAreRefused) {
  const bytes content = words(100000, 14);
  const bytes frame = compress(content, options(TOLVARINE_FORMAT_PP));
  bytes stream(tolvarine_compress_bound(content.size()));
  stream.resize(tolvarine_pp_compress(content.data(), content.size(), stream.data()));
  struct refusal {
    const char* name;
    bytes data;
    tolvarine_error kind;
    uint64_t offset;
  };
  bytes later = frame;
  later[4] = 2;  // a later version: its header is not read at all
  // What cannot begin a frame is refused at its first byte, hence the offset of frame.size() for
  // garbage and zeros. A tail that matches the start of a magic could still become a frame, so it
  // is a cut, reported at its end: two bytes give frame.size() + 2.
  const refusal cases[] = {
      {"a bare stream", stream, TOLVARINE_ERROR_NOT_FRAME, 0},
      {"gzip", text("\x1f\x8b\x08\x00"), TOLVARINE_ERROR_NOT_FRAME, 0},
      {"the magic alone", bytes(frame.begin(), frame.begin() + 4), TOLVARINE_ERROR_CUT, 4},
      {"a later version", later, TOLVARINE_ERROR_UNSUPPORTED, 4},
      {"garbage after", cat({frame, text("garbage")}), TOLVARINE_ERROR_NOT_FRAME, frame.size()},
      {"zeros after", cat({frame, repeat(4, 0)}), TOLVARINE_ERROR_NOT_FRAME, frame.size()},
      {"half a magic after", cat({frame, bytes(frame.begin(), frame.begin() + 2)}),
       TOLVARINE_ERROR_CUT, frame.size() + 2},
      {"nothing", {}, TOLVARINE_ERROR_CUT, 0},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const decoded one = decompress(c.data, 2);
    EXPECT_EQ(tolvarine_error_kind(one.error), c.kind) << tolvarine_error_name(one.error);
    EXPECT_EQ(tolvarine_error_offset(one.error), c.offset);
    // Pieces of 3 bytes split the four-byte magic, so the decoder has to hold its beginning until
    // the rest arrives. The error must still match the one call's, offset included.
    const decoded pieces = decompress_in_pieces(c.data, 2, {3}, {1 << 20});
    EXPECT_EQ(pieces.error, one.error) << tolvarine_error_name(pieces.error);
  }
}

TEST(FrameTest, FramesOneAfterAnotherAreOneContent) {
  const bytes a = words(90000, 15), b = random_bytes(1000, 16), c = text("end");
  // A skippable frame of a user's bytes between them.
  const bytes skippable = cat({{0xC7, 0x54, 0x4C, 0x53, 5, 0, 0, 0}, text("notes")});
  // The frames differ in format and block size, and one is empty, so a decoder must take its
  // settings afresh from each header and not stop at a frame without content.
  const bytes frames =
      cat({compress(a, options(TOLVARINE_FORMAT_B, 16)), skippable,
           compress(b, options(TOLVARINE_FORMAT_PP7)), compress({}, options(TOLVARINE_FORMAT_PP)),
           compress(c, options(TOLVARINE_FORMAT_PP))});
  // Neither the skippable frame nor the empty one adds anything here.
  const bytes all = cat({a, b, c});
  for (unsigned threads : {1u, 3u}) {
    EXPECT_EQ(decompress(frames, threads).content, all);
    EXPECT_EQ(decompress_in_pieces(frames, threads, {1, 50, 1000}, {7}).content, all);
  }
  EXPECT_EQ(tolvarine_frame_decoded_size(frames.data(), frames.size()), int64_t(all.size()));
  tolvarine_frame_header h;
  // The 8 is the header alone: four bytes of magic and a little-endian length. The five bytes of
  // "notes" are not in it and are reported as skip_size.
  EXPECT_EQ(tolvarine_frame_read_header(skippable.data(), skippable.size(), &h), 8);
  EXPECT_EQ(h.skippable, 1);
  EXPECT_EQ(h.skip_size, 5u);
  // A flush ends a frame; the frames decode to the whole input.
  tolvarine_frame_options o = options(TOLVARINE_FORMAT_PP, 16, 2);
  tolvarine_frame_encoder* e = tolvarine_frame_encoder_create(&o, nullptr);
  bytes out(1 << 20);
  // One output serves all the calls below; its pos keeps growing, so the frames lie one after
  // another in out.
  tolvarine_output piece = {out.data(), out.size(), 0};
  for (const bytes* part : {&a, &b, &c}) {
    tolvarine_input in = {part->data(), part->size(), 0};
    ASSERT_EQ(tolvarine_frame_encoder_compress(e, &piece, &in), 0);
    ASSERT_EQ(tolvarine_frame_encoder_flush(e, &piece), 0);
    // Shrinks out to what is written so far, so that it can be decoded. The encoder's output still
    // points into this vector, which is sound because shrinking does not reallocate.
    out.resize(piece.pos);
    // The decoded size grows from 90000 to 91000 to 91003, which shows that a flush leaves nothing
    // of its part behind in the encoder.
    EXPECT_EQ(decompress(out).content.size(), part == &a   ? a.size()
                                              : part == &b ? a.size() + b.size()
                                                           : all.size());
    // Back to the full size within the capacity already held, so the storage does not move and the
    // bytes written are kept; piece stays valid.
    out.resize(1 << 20);
  }
  ASSERT_EQ(tolvarine_frame_encoder_finish(e, &piece), 0);
  out.resize(piece.pos);
  EXPECT_EQ(decompress(out).content, all);
  // After finish the encoder takes no more input, even though the output has room left.
  tolvarine_input more = {"x", 1, 0};
  EXPECT_EQ(tolvarine_error_kind(tolvarine_frame_encoder_compress(e, &piece, &more)),
            TOLVARINE_ERROR_FINISHED);
  tolvarine_frame_encoder_free(e);
}

// Bytes for tolvarine_frame_list, piece bytes at a time, failing (with -1)
// once fail_at bytes are given.
struct listed_bytes {
  // Borrowed, so the bytes must outlive the source.
  const bytes* data;
  // at is how far reading has come and moves with each read, so a source serves one walk. piece
  // caps what one read gives, and a fail_at of SIZE_MAX means no failure.
  size_t at, piece, fail_at;
};

// Gives the number of bytes copied, 0 at the end of the data and -1 for a failure, and may give
// fewer than asked.
int64_t read_listed(void* source, void* to, size_t size) {
  auto* s = static_cast<listed_bytes*>(source);
  if (s->at >= s->fail_at) return -1;
  // at never passes the data's end and is below fail_at here, so neither subtraction wraps. With
  // fail_at 3 and a request of 8 bytes, the first read gives 3 and the next one fails.
  const size_t n = std::min({size, s->piece, s->data->size() - s->at, s->fail_at - s->at});
  // An empty vector's data() may be null, which memcpy does not accept even for a length of 0.
  if (n != 0) std::memcpy(to, s->data->data() + s->at, n);
  s->at += n;
  return int64_t(n);
}

TEST(FrameTest, TheListingWalksFramesInAnyPieces) {
  const bytes a = words(200000, 17), b = random_bytes(70000, 18);
  const bytes skippable = {0xC7, 0x54, 0x4C, 0x53, 2, 0, 0, 0, 'h', 'i'};
  const bytes frames = cat({compress(a, options(TOLVARINE_FORMAT_PP, 16)), skippable,
                            compress(b, options(TOLVARINE_FORMAT_PP, 16))});
  for (const size_t piece : {size_t(1), size_t(5), size_t(1) << 20}) {
    listed_bytes source{&frames, 0, piece, SIZE_MAX};
    tolvarine_frame_listing l = TOLVARINE_FRAME_LISTING_INIT;
    ASSERT_EQ(tolvarine_frame_list(read_listed, &source, &l), 0) << piece;
    EXPECT_EQ(l.frames, 2u);
    EXPECT_EQ(l.skippable, 1u);
    // The compressed total takes in the skippable frame, while the content total on the next line
    // leaves it out.
    EXPECT_EQ(l.compressed, frames.size());
    EXPECT_EQ(l.content, a.size() + b.size());
    EXPECT_EQ(l.format, TOLVARINE_FORMAT_PP);
    EXPECT_EQ(l.block_log, 16);
    EXPECT_EQ(l.content_checksum, 1);
    EXPECT_EQ(l.block_checksums, 0);
  }
  // Mixed settings, a cut, a failed read, and misuse.
  const bytes mixed = cat({frames, compress(b, options(TOLVARINE_FORMAT_B))});
  listed_bytes source{&mixed, 0, 4096, SIZE_MAX};
  tolvarine_frame_listing l = TOLVARINE_FRAME_LISTING_INIT;
  ASSERT_EQ(tolvarine_frame_list(read_listed, &source, &l), 0);
  // -2 says that the frames disagree. The added frame differs in format and, having the default
  // block size, in block_log as well.
  EXPECT_EQ(l.format, -2);
  EXPECT_EQ(l.block_log, -2);
  // Nothing at all, a stop inside the four-byte magic, and one byte short of the end. Each is
  // tried twice: as data that simply ends, which is a cut, and as a read that fails there.
  for (const size_t end : {size_t(0), size_t(3), frames.size() - 1}) {
    const bytes cut(frames.begin(), frames.begin() + std::ptrdiff_t(end));
    listed_bytes from_cut{&cut, 0, 4096, SIZE_MAX};
    const int64_t r = tolvarine_frame_list(read_listed, &from_cut, &l);
    EXPECT_EQ(tolvarine_error_kind(r), TOLVARINE_ERROR_CUT) << end;
    listed_bytes failing{&frames, 0, 4096, end};
    EXPECT_TRUE(tolvarine_is_error(tolvarine_frame_list(read_listed, &failing, &l))) << end;
  }
  // source was read to its end above, and an empty source gives CUT, so ARGUMENT here shows that
  // the arguments are checked before anything is read.
  EXPECT_EQ(tolvarine_error_kind(tolvarine_frame_list(nullptr, &source, &l)),
            TOLVARINE_ERROR_ARGUMENT);
  EXPECT_EQ(tolvarine_error_kind(tolvarine_frame_list(read_listed, &source, nullptr)),
            TOLVARINE_ERROR_ARGUMENT);
  // The struct's size field says which layout the caller has; 3 is too small for any.
  l.size = 3;
  EXPECT_EQ(tolvarine_error_kind(tolvarine_frame_list(read_listed, &source, &l)),
            TOLVARINE_ERROR_ARGUMENT);
}

TEST(FrameTest, NothingIsReadOrWrittenOutsideTheBuffersGiven) {
  const bytes content = cat({words(150000, 17), random_bytes(20000, 18)});
  for (tolvarine_format format : all_formats) {
    const bytes frame = compress(content, options(format, 16));
    test::fenced in_room(frame.size()), out_room(content.size());
    // The frame is held first against the end of its room and then against the start, to catch
    // reads past either side.
    for (bool at_end : {true, false}) {
      const uint8_t* in = in_room.hold(frame, at_end);
      // The content is 170000 bytes: the exact size, one byte short, enough for one block of 65536
      // but not two, and none.
      for (size_t room : {content.size(), content.size() - 1, size_t(70000), size_t(0)}) {
        uint8_t* out = out_room.place(room, true);
        for (unsigned threads : {1u, 3u}) {
          const int64_t r =
              tolvarine_frame_decompress(in, frame.size(), out, room, with_threads(threads));
          if (room == content.size()) {
            ASSERT_EQ(r, int64_t(content.size()));
            EXPECT_EQ(std::memcmp(out, content.data(), room), 0);
          } else {
            EXPECT_EQ(tolvarine_error_kind(r), TOLVARINE_ERROR_ROOM) << room;
          }
        }
      }
      // Too little room for the frame itself.
      uint8_t* out = out_room.place(frame.size() - 1, true);
      // The frame above came from one thread and this call uses two. It has the same length on
      // both, so one byte less must be too little.
      tolvarine_frame_options o = options(format, 16, 2);
      EXPECT_EQ(tolvarine_error_kind(tolvarine_frame_compress(content.data(), content.size(), out,
                                                              frame.size() - 1, &o)),
                TOLVARINE_ERROR_ROOM);
    }
  }
}

TEST(FrameTest, TheOneCallWritesTheSameFrameInAnyRoom) {
  // On one thread the one call codes blocks straight into the caller's room
  // where it holds their worst case, and aside where it does not: the same
  // bytes either way, and ROOM with nothing written past a room too small.
  const bytes content = cat({words(150000, 22), random_bytes(140000, 23), repeat(3000, 2)});
  for (tolvarine_format format : all_formats) {
    for (int level : {TOLVARINE_LEVEL_FASTEST, TOLVARINE_LEVEL_EXACT}) {
      // The reference frame is written on three threads and the calls under test on one, so the
      // two ways of writing are held against each other.
      tolvarine_frame_options o = options(format, 16, 3);
      o.level = level;
      const bytes frame = compress(content, o);
      o.threads = 1;
      test::fenced room(tolvarine_frame_compress_bound(content.size()));
      // The bound and the exact size must succeed; one byte less, half and nothing must give ROOM.
      // The exact size matters most, as the last blocks fit there while their worst case may not.
      for (size_t size : {size_t(tolvarine_frame_compress_bound(content.size())), frame.size(),
                          frame.size() - 1, frame.size() / 2, size_t(0)}) {
        uint8_t* out = room.place(size, true);
        const int64_t r = tolvarine_frame_compress(content.data(), content.size(), out, size, &o);
        if (size >= frame.size()) {
          ASSERT_EQ(r, int64_t(frame.size())) << format << " " << level << " " << size;
          // Compares the frame's own length, since size may be larger and nothing is said of the
          // bytes behind it.
          EXPECT_EQ(std::memcmp(out, frame.data(), frame.size()), 0) << size;
        } else {
          EXPECT_EQ(tolvarine_error_kind(r), TOLVARINE_ERROR_ROOM) << size;
        }
      }
    }
  }
}

TEST(FrameTest, FramesAreTheSameBytesOnEveryMachine) {
  // Hashes of frames written here at every level, which the cross and
  // Windows builds must write alike: byte order, word size and vector paths
  // change nothing.
  const bytes content = cat({words(300000, 20), random_bytes(70000, 21), repeat(5000, 1)});
  // Rows go by the format's value and columns by level, from level 1 in column 0. If
  // TOLVARINE_LEVEL_MAX grows, the new column is filled with zeros and the test fails until its
  // hashes are entered.
  const uint64_t expected[][TOLVARINE_LEVEL_MAX] = {
      {0x87874fec3ccdfb39, 0xa39f90af04b78295, 0xab802a00b94db79f, 0xacf05c9b7b3024b2},
      {0x126c6b0cb36ab137, 0x80ed0f07846ba4ec, 0x45e70d5d25e34f55, 0xa445816848b943b6},
      {0x6ca5cd21747f3df2, 0x9afca49e08ac020b, 0xbb35649b35b5a2f6, 0x9b3b3d63449fa8a2},
  };
  for (tolvarine_format format : all_formats) {
    for (int level = TOLVARINE_LEVEL_FASTEST; level <= TOLVARINE_LEVEL_MAX; level++) {
      // Three threads are as good as one here, as the thread count does not change the bytes.
      tolvarine_frame_options o = options(format, 16, 3);
      o.block_checksums = 1;
      o.level = level;
      const bytes frame = compress(content, o);
      // A mismatch prints the hash found in hex, so it can be held against the table.
      EXPECT_EQ(block_hash(frame.data(), frame.size()), expected[format][level - 1])
          << format << " " << level << " " << std::hex << block_hash(frame.data(), frame.size());
    }
  }
}

TEST(FrameTest, TheBlockHashIsXxh3OnEveryPath) {
  // XXH3-64 of the empty input, as xxHash gives it, and every length across
  // the short and long forms and the vector paths' strides.
  EXPECT_EQ(block_hash(nullptr, 0), 0x2D06800538D394C2ull);
  const bytes data = random_bytes(1 << 16, 19);
  // Takes each length up to 1100 and then steps of 4099, the last being 62585. As 4099 is 64 * 64
  // + 3, each step moves the tail left over from 64-byte strides by 3 bytes.
  for (size_t n = 0; n < data.size(); n += n < 1100 ? 1 : 4099) {
    ASSERT_EQ(block_hash(data.data(), n), block_hash_portable(data.data(), n)) << n;
  }
}

}  // namespace
}  // namespace tolvarine
