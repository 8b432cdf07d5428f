// Arbitrary bytes compressed and decompressed: the stream stays within the
// worst-case bound (plus the pad byte and an even length for the seven-bit
// format) and decodes back to exactly the input.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/target.h"

using namespace tolvarine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint8_t* decoded = static_cast<uint8_t*>(std::malloc(size_t(decoded_capacity)));
  if (decoded == nullptr) fuzz::fail("allocation");
  if (size > decoded_capacity) return 0;
  const bool seven_bit = fuzz::reference_format == reference::format::pp7;
  const size_t bound = worst_case_stream_size(size) + (seven_bit ? 1 : 0);
  // Exactly the room the encoder may use, so that ASan sees any write past it.
  uint8_t* stream = static_cast<uint8_t*>(std::malloc(bound));
  if (stream == nullptr) fuzz::fail("allocation");
  const uint32_t length = fuzz::entries::compress_buffer(data, uint32_t(size), stream);
  if (length > bound) fuzz::fail("stream longer than the bound");
  if (seven_bit && length % 2 != 0) fuzz::fail("seven-bit stream of odd length");
  // Decoded from the stream's own bytes into exactly the input's room: ASan
  // sees a byte touched past either.
  const size_t after = std::min<size_t>(4096, decoded_capacity - size);
  ASAN_POISON_MEMORY_REGION(stream + length, bound - length);
  ASAN_POISON_MEMORY_REGION(decoded + size, after);
  const uint32_t back = fuzz::entries::decompress_buffer(stream, length, decoded, uint32_t(size));
  ASAN_UNPOISON_MEMORY_REGION(decoded + size, after);
  ASAN_UNPOISON_MEMORY_REGION(stream + length, bound - length);
  if (is_malformed(back)) fuzz::fail("own stream refused");
  if (back != size || (size != 0 && std::memcmp(decoded, data, size) != 0)) {
    fuzz::fail("round trip changed bytes");
  }
  std::free(stream);
  return 0;
}
