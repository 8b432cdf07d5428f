// Arbitrary bytes as a stream, laid out as the driver lays its buffers out:
// the stream followed by slack, and a decoding buffer of the full capacity
// plus slack, allocated once and never zero-filled. The run must either
// decode exactly what a plain decoder decodes or stop at the same token.
#include <sanitizer/asan_interface.h>

#include <cstdlib>
#include <cstring>

#include "target.h"

using namespace tolvarine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint8_t* out = static_cast<uint8_t*>(std::malloc(size_t(decoded_capacity) + slack_size));
  if (out == nullptr) fuzz::fail("allocation");
  // No decoder writes past the capacity, not even into the slack.
  ASAN_POISON_MEMORY_REGION(out + decoded_capacity, slack_size);
  if (size > max_stream_size) return 0;
  uint8_t* in = static_cast<uint8_t*>(std::malloc(size + slack_size));
  if (in == nullptr) fuzz::fail("allocation");
  std::memcpy(in, data, size);
  // Only the plus-plus decoder reads past the stream, and only its first
  // slack byte, as the high byte of a word read at the last stream byte.
  ASAN_POISON_MEMORY_REGION(in + size + 1, slack_size - 1);

  const uint32_t result = fuzz::format::decompress_buffer(in, uint32_t(size), out);
  const reference::decoded expected = reference::decode(fuzz::reference_format, in, uint32_t(size));
  if (is_malformed(result)) {
    if (!expected.malformed) fuzz::fail("a valid stream was refused");
    if (bad_token_offset(result) != expected.bad_at) fuzz::fail("wrong bad token offset");
    if (bad_token_offset(result) >= size) fuzz::fail("bad token offset past the stream");
  } else {
    if (expected.malformed) fuzz::fail("a malformed stream was accepted");
    if (result > decoded_capacity) fuzz::fail("decoded past the capacity");
    if (result != expected.output.size() ||
        (result != 0 && std::memcmp(out, expected.output.data(), result) != 0)) {
      fuzz::fail("decoded other bytes");
    }
  }
  ASAN_UNPOISON_MEMORY_REGION(in + size + 1, slack_size - 1);
  std::free(in);
  return 0;
}
