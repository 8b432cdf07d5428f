// Streams in pieces against one call. The input's first 8 bytes pick how
// the rest is cut: the sizes of the input pieces, from 1 byte up, and the
// output room of each call, 0 and 1 byte included. Built as
// FUZZ_STREAM_ENCODE, the rest is data, and the encoder in pieces must write
// exactly the one-call stream; else the rest is a stream, and the decoder in
// pieces must give exactly the one-call decoder's output, or the output of
// the tokens before the first bad one and that token's offset.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/cutter.h"
#include "fuzz/target.h"

using namespace tolvarine;

namespace {

using tolvarine::fuzz::cutter;

// One call's output, or its room, in a block of its own so that ASan sees a
// byte written past the room.
std::vector<uint8_t> room_for(size_t n) { return std::vector<uint8_t>(n); }

#if defined(FUZZ_STREAM_ENCODE)

void run(const uint8_t* data, size_t size, cutter& cut) {
  static fuzz::format::encoder e;
  e.reset();
  std::vector<uint8_t> expected(size_t(compress_bound(size)));
  expected.resize(fuzz::entries::compress_buffer(data, uint32_t(size), expected.data()));
  std::vector<uint8_t> stream;
  size_t at = 0;
  for (bool last = false; !last;) {
    const size_t n = at < size ? std::min(cut.piece(), size - at) : 0;
    last = n == 0;
    tolvarine_input in = {data + at, n, 0};
    for (int64_t waiting = 1; waiting != 0;) {
      std::vector<uint8_t> out = room_for(cut.room());
      tolvarine_output o = {out.data(), out.size(), 0};
      waiting = last ? e.finish(o) : e.compress(o, in);
      if (waiting < 0) fuzz::fail("input refused");
      if (o.pos > out.size()) fuzz::fail("output past the room");
      stream.insert(stream.end(), out.begin(), out.begin() + o.pos);
      if (waiting == 0 && in.pos != in.size) fuzz::fail("input left with nothing waiting");
    }
    at += n;
  }
  if (stream != expected) fuzz::fail("another stream than one call's");
}

#else

void run(const uint8_t* data, size_t size, cutter& cut) {
  static fuzz::format::decoder d;
  d.reset();
  // One call: its output, and where it stops.
  static uint8_t* whole = static_cast<uint8_t*>(std::malloc(size_t(decoded_capacity)));
  if (whole == nullptr) fuzz::fail("allocation");
  uint32_t r = fuzz::entries::decompress_buffer(data, uint32_t(size), whole);
  size_t expected_size = r;
  int64_t expected_result = 0;
  if (is_malformed(r)) {
    expected_result = error_code(malformed_stream, bad_token_offset(r));
    expected_size = fuzz::entries::decoded_size(data, bad_token_offset(r));
    if (is_malformed(uint32_t(expected_size))) fuzz::fail("the tokens before a bad one refused");
  }
  std::vector<uint8_t> output;
  int64_t result = 0;
  size_t at = 0;
  for (bool last = false; !last && result >= 0;) {
    const size_t n = at < size ? std::min(cut.piece(), size - at) : 0;
    last = n == 0;
    // A piece in a block of its own, so that ASan sees a byte read past it.
    std::vector<uint8_t> piece(data + at, data + at + n);
    tolvarine_input in = {piece.data(), n, 0};
    for (;;) {
      std::vector<uint8_t> out = room_for(cut.room());
      tolvarine_output o = {out.data(), out.size(), 0};
      result = last ? d.finish(o) : d.decompress(o, in);
      if (o.pos > out.size()) fuzz::fail("output past the room");
      output.insert(output.end(), out.begin(), out.begin() + o.pos);
      // A positive result with room left: a cut token waits for input.
      const bool room_left = o.pos < o.size;
      if (result > 0 && room_left && in.pos != in.size) fuzz::fail("a token waits with input left");
      if (result < 0 || (in.pos == in.size && (result == 0 || room_left))) break;
      if (result == 0) fuzz::fail("input left with nothing waiting");
    }
    at += n;
  }
  if (result != expected_result) fuzz::fail("another result than one call's");
  if (output.size() != expected_size ||
      (expected_size != 0 && std::memcmp(output.data(), whole, expected_size) != 0)) {
    fuzz::fail("another output than one call's");
  }
}

#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint64_t seed;
  std::memcpy(&seed, data, 8);
  cutter cut(seed, 15, 17);
  run(data + 8, size - 8, cut);
  return 0;
}
