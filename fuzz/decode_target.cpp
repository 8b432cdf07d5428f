// Arbitrary bytes as a stream, handed to the decoders in libFuzzer's own
// buffer, which holds exactly the input, so that ASan sees any byte read
// past it. The decoding buffer of the full capacity is allocated once and
// never zero-filled; past a smaller capacity it is poisoned. The run must
// either decode exactly what a plain decoder decodes or stop at the same
// token with the good output before it right, at the full capacity and at a
// smaller one that the input picks, writing nothing past a valid stream's
// decoded length nor past the capacity (poisoned), and the sizing pass must
// give the same length or the same bad token.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fuzz/target.h"

using namespace tolvarine;

namespace {

uint8_t* out_buffer() {
  // Past the full capacity lies the allocation's own red zone.
  static uint8_t* out = [] {
    uint8_t* p = static_cast<uint8_t*>(std::malloc(size_t(decoded_capacity)));
    if (p == nullptr) fuzz::fail("allocation");
    return p;
  }();
  return out;
}

void check(uint32_t result, const reference::decoded& expected, size_t size) {
  if (is_malformed(result)) {
    if (!expected.malformed) fuzz::fail("a valid stream was refused");
    if (bad_token_offset(result) != expected.bad_at) fuzz::fail("wrong bad token offset");
    if (bad_token_offset(result) >= size) fuzz::fail("bad token offset past the stream");
    if (!expected.output.empty() &&
        std::memcmp(out_buffer(), expected.output.data(), expected.output.size()) != 0) {
      fuzz::fail("the good output before the bad token is wrong");
    }
  } else {
    if (expected.malformed) fuzz::fail("a malformed stream was accepted");
    if (result > decoded_capacity) fuzz::fail("decoded past the capacity");
    if (result != expected.output.size() ||
        (result != 0 && std::memcmp(out_buffer(), expected.output.data(), result) != 0)) {
      fuzz::fail("decoded other bytes");
    }
  }
}

// Bytes past a valid stream's decoded length, which no call may write: up to
// 64 of them, as far as the capacity goes, set before each call and compared
// after it. Past a bad token the room's bytes are unspecified.
constexpr size_t watched = 64;

uint8_t canary(size_t k) { return uint8_t(k * 167 + 0x5A); }

void set_canaries(uint8_t* out, size_t good, size_t capacity) {
  for (size_t k = good; k < std::min(capacity, good + watched); k++) out[k] = canary(k);
}

void check_canaries(uint32_t result, const uint8_t* out, size_t good, size_t capacity) {
  if (is_malformed(result)) return;
  for (size_t k = good; k < std::min(capacity, good + watched); k++) {
    if (out[k] != canary(k)) fuzz::fail("wrote past the good output");
  }
}

void check_sizing(uint32_t result, const reference::decoded& expected) {
  if (is_malformed(result) != expected.malformed) fuzz::fail("sizing disagrees on validity");
  if (expected.malformed ? bad_token_offset(result) != expected.bad_at
                         : result != expected.output.size()) {
    fuzz::fail("sizing gives another length or token");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t* out = out_buffer();
  if (size > max_stream_size) return 0;
  const uint32_t n = uint32_t(size);

  const reference::decoded expected = reference::decode(fuzz::reference_format, data, n);
  set_canaries(out, expected.output.size(), decoded_capacity);
  const uint32_t full = fuzz::entries::decompress_buffer(data, n, out);
  check(full, expected, size);
  check_canaries(full, out, expected.output.size(), decoded_capacity);
  check_sizing(fuzz::entries::decoded_size(data, n), expected);

  // A capacity from the input: just short of the decoded length, or of the
  // length at which the stream goes bad, by as much as its last byte says,
  // or exact where that byte is a multiple of 64.
  const uint32_t whole = uint32_t(expected.output.size());
  const uint32_t shortfall = size == 0 ? 1 : data[size - 1] % 64;
  const uint32_t capacity = whole >= shortfall ? whole - shortfall : 0;
  const size_t after = std::min<size_t>(4096, decoded_capacity - capacity);
  const reference::decoded within = reference::decode(fuzz::reference_format, data, n, capacity);
  set_canaries(out, within.output.size(), capacity);
  ASAN_POISON_MEMORY_REGION(out + capacity, after);
  const uint32_t short_of_room = fuzz::entries::decompress_buffer(data, n, out, capacity);
  check(short_of_room, within, size);
  ASAN_UNPOISON_MEMORY_REGION(out + capacity, after);
  check_canaries(short_of_room, out, within.output.size(), capacity);
  return 0;
}
