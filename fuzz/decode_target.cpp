// Arbitrary bytes as a stream, laid out as the driver lays its buffers out:
// the stream followed by slack, and a decoding buffer of the full capacity
// plus slack, allocated once and never zero-filled. The run must either
// decode exactly what a plain decoder decodes or stop at the same token, at
// the full capacity and at a smaller one, and the sizing pass must give the
// same length or the same bad token.
#include <sanitizer/asan_interface.h>

#include <cstdlib>
#include <cstring>

#include "target.h"

using namespace tolvarine;

namespace {

uint8_t* out_buffer() {
  static uint8_t* out = [] {
    uint8_t* p = static_cast<uint8_t*>(std::malloc(size_t(decoded_capacity) + slack_size));
    if (p == nullptr) fuzz::fail("allocation");
    // No decoder writes past the capacity, not even into the slack.
    ASAN_POISON_MEMORY_REGION(p + decoded_capacity, slack_size);
    return p;
  }();
  return out;
}

void check(uint32_t result, const reference::decoded& expected, size_t size) {
  if (is_malformed(result)) {
    if (!expected.malformed) fuzz::fail("a valid stream was refused");
    if (bad_token_offset(result) != expected.bad_at) fuzz::fail("wrong bad token offset");
    if (bad_token_offset(result) >= size) fuzz::fail("bad token offset past the stream");
  } else {
    if (expected.malformed) fuzz::fail("a malformed stream was accepted");
    if (result > decoded_capacity) fuzz::fail("decoded past the capacity");
    if (result != expected.output.size() ||
        (result != 0 && std::memcmp(out_buffer(), expected.output.data(), result) != 0)) {
      fuzz::fail("decoded other bytes");
    }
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
  uint8_t* in = static_cast<uint8_t*>(std::malloc(size + slack_size));
  if (in == nullptr) fuzz::fail("allocation");
  std::memcpy(in, data, size);
  // Only the plus-plus decoder reads past the stream, and only its first
  // slack byte, as the high byte of a word read at the last stream byte.
  ASAN_POISON_MEMORY_REGION(in + size + 1, slack_size - 1);

  const reference::decoded expected = reference::decode(fuzz::reference_format, in, uint32_t(size));
  check(fuzz::format::decompress_buffer(in, uint32_t(size), out), expected, size);
  check_sizing(fuzz::format::decoded_size(in, uint32_t(size)), expected);

  // A capacity just short of the decoded length, or of the length at which
  // the stream goes bad, picked by the input's last byte.
  const uint32_t whole = uint32_t(expected.output.size());
  const uint32_t shortfall = size == 0 ? 1 : data[size - 1] % 64 + 1;
  const uint32_t capacity = whole >= shortfall ? whole - shortfall : 0;
  // Nothing is written past capacity plus slack.
  ASAN_POISON_MEMORY_REGION(out + capacity + slack_size, 4096);
  check(fuzz::format::decompress_buffer(in, uint32_t(size), out, capacity),
        reference::decode(fuzz::reference_format, in, uint32_t(size), capacity), size);
  ASAN_UNPOISON_MEMORY_REGION(out + capacity + slack_size, 4096);
  ASAN_UNPOISON_MEMORY_REGION(in + size + 1, slack_size - 1);
  std::free(in);
  return 0;
}
