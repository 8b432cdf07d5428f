// Frames. Built as FUZZ_FRAME_ROUND_TRIP, the input's first byte picks the
// format and the settings, the next 8 how the calls in pieces are cut, and
// the rest is content: every entry point and thread count must write the
// same frame, and every decoder must give the content back. Else the input
// after its first 9 bytes (the last 8 pick the cuts) is frames: the one-call decoder on one thread
// and on three, and the decoder in pieces, must all give the same output or the same error, and
// decoded_size must agree; no decoder may write past its room.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/cutter.h"
#include "tests/support/frame_options.h"
#include "tolvarine.h"

namespace {

using tolvarine::fuzz::cutter;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  __builtin_trap();
}

uint64_t seed_of(const uint8_t* p) {
  uint64_t s = 0;
  std::memcpy(&s, p, 8);
  return s;
}

// A coder in pieces: step(out, in) over data as cut says, then end(out);
// the output, and the error it ended with in error.
template <class Step, class End>
std::vector<uint8_t> in_pieces(const uint8_t* data, size_t size, cutter& cut, Step step, End end,
                               int64_t& error) {
  std::vector<uint8_t> got;
  error = 0;
  auto collect = [&](auto call) {
    for (;;) {
      // A room of its own, so that ASan sees a byte written past it.
      std::vector<uint8_t> room(cut.room());
      tolvarine_output out = {room.data(), room.size(), 0};
      const int64_t r = call(&out);
      got.insert(got.end(), room.begin(), room.begin() + out.pos);
      if (r < 0) error = r;
      if (r <= 0 || out.pos < out.size) return;
    }
  };
  for (size_t at = 0; at < size && error == 0;) {
    const size_t n = std::min(cut.piece(), size - at);
    tolvarine_input in = {data + at, n, 0};
    while (in.pos < in.size && error == 0) {
      collect([&](tolvarine_output* out) { return step(out, &in); });
    }
    at += n;
  }
  if (error == 0) collect(end);
  return got;
}

#if defined(FUZZ_FRAME_ROUND_TRIP)

std::vector<uint8_t> one_call(const uint8_t* data, size_t size, const tolvarine_frame_options& o) {
  std::vector<uint8_t> frame(tolvarine_frame_compress_bound(size));
  const int64_t r = tolvarine_frame_compress(data, size, frame.data(), frame.size(), &o);
  if (r < 0) fail("one-call compression failed");
  frame.resize(size_t(r));
  return frame;
}

void run(const uint8_t* data, size_t size, uint8_t settings, cutter& cut) {
  tolvarine_frame_options o = TOLVARINE_FRAME_OPTIONS_INIT;
  o.format = tolvarine_format(settings % 3);
  o.block_log = 16 + (settings / 3) % 2;
  o.block_checksums = (settings >> 2) & 1;
  o.no_content_checksum = (settings >> 3) & 1;
  o.no_content_size = 1;
  o.threads = 1;
  const std::vector<uint8_t> frame = one_call(data, size, o);
  o.threads = 3;
  if (one_call(data, size, o) != frame) fail("threads changed the frame");
  tolvarine_frame_encoder* e = tolvarine_frame_encoder_create(&o, nullptr);
  if (e == nullptr) fail("no encoder");
  int64_t error;
  const std::vector<uint8_t> pieces = in_pieces(
      data, size, cut,
      [&](tolvarine_output* out, tolvarine_input* in) {
        return tolvarine_frame_encoder_compress(e, out, in);
      },
      [&](tolvarine_output* out) { return tolvarine_frame_encoder_finish(e, out); }, error);
  tolvarine_frame_encoder_free(e);
  if (error != 0 || pieces != frame) fail("the encoder in pieces wrote another frame");
  std::vector<uint8_t> back(size);
  if (tolvarine_frame_decompress(frame.data(), frame.size(), back.data(), size, with_threads(2)) !=
          int64_t(size) ||
      (size != 0 && std::memcmp(back.data(), data, size) != 0)) {
    fail("the frame did not decode to its content");
  }
}

#else

// The decoder in pieces on threads, the input cut as cut says: its content
// and the error it ended with.
std::vector<uint8_t> decode_in_pieces(const uint8_t* data, size_t size, unsigned threads,
                                      cutter& cut, int64_t& error) {
  tolvarine_frame_decoder* d = tolvarine_frame_decoder_create(with_threads(threads), nullptr);
  if (d == nullptr) fail("no decoder");
  const std::vector<uint8_t> pieces = in_pieces(
      data, size, cut,
      [&](tolvarine_output* out, tolvarine_input* in) {
        return tolvarine_frame_decoder_decompress(d, out, in);
      },
      [&](tolvarine_output* out) { return tolvarine_frame_decoder_finish(d, out); }, error);
  tolvarine_frame_decoder_free(d);
  return pieces;
}

void run(const uint8_t* data, size_t size, uint8_t, cutter& cut) {
  const int64_t sized = tolvarine_frame_decoded_size(data, size);
  // No format decodes a byte to more than 8: sizing never claims more.
  if (sized > 0 && uint64_t(sized) > 8 * uint64_t(size)) fail("decoded_size claims too much");
  // Room for what the frames say, and no more, so that ASan sees a byte past it.
  const size_t room = sized > 0 && sized < (int64_t(1) << 26) ? size_t(sized) : 4096;
  std::vector<uint8_t> one(room), other(room);
  const int64_t r1 = tolvarine_frame_decompress(data, size, one.data(), room, with_threads(1));
  // Frames of many more blocks than threads, at the counts that interleave
  // the blocks taken back differently: the same result from each.
  for (const unsigned threads : {2u, 3u, 8u}) {
    const int64_t r =
        tolvarine_frame_decompress(data, size, other.data(), room, with_threads(threads));
    if (r != r1) fail("threads changed the result");
    if (r1 > 0 && std::memcmp(one.data(), other.data(), size_t(r1)) != 0) {
      fail("threads changed the content");
    }
  }
  if (r1 >= 0 && sized != r1) fail("decoded_size disagrees");
  if (r1 < 0 && sized < 0 && tolvarine_error_kind(r1) != TOLVARINE_ERROR_ROOM &&
      tolvarine_error_offset(sized) <= tolvarine_error_offset(r1) && sized != r1) {
    fail("decoded_size reports another error where it finds one first");
  }
  if (r1 >= 0) {
    const int64_t bound = tolvarine_frame_decompress_bound(data, size);
    if (bound < r1) fail("the bound is below the content");
  }
  for (const unsigned threads : {1u, 3u}) {
    int64_t error;
    const std::vector<uint8_t> pieces = decode_in_pieces(data, size, threads, cut, error);
    if (r1 >= 0) {
      if (error != 0 || pieces.size() != size_t(r1) ||
          (r1 != 0 && std::memcmp(pieces.data(), one.data(), pieces.size()) != 0)) {
        fail("the decoder in pieces gave other content");
      }
    } else if (tolvarine_error_kind(r1) != TOLVARINE_ERROR_ROOM && error != r1) {
      fail("the decoder in pieces reported another error");
    }
  }
}

#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  cutter cut(seed_of(data + 1), 18, 18);
  run(data + 9, size - 9, data[0], cut);
  return 0;
}
