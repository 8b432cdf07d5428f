// Arbitrary bytes at every compression level: the nearest level's tokens
// are the exact parse's (the same kinds and lengths, in the same order), and
// every level's stream stays within the bound and decodes with the format's
// decoder to exactly the input, read from exactly its own room, and is the
// same whatever hash the index draws.
#include <sanitizer/asan_interface.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/levels.h"
#include "fuzz/target.h"

using namespace tolvarine;

namespace {

std::vector<int32_t> shapes(const uint8_t* s, uint32_t n) {
  return reference::token_shapes(fuzz::reference_format, s, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static void* work = std::malloc(level_work_size);
  static uint8_t* decoded = static_cast<uint8_t*>(std::malloc(1u << 20));
  if (work == nullptr || decoded == nullptr) fuzz::fail("allocation");
  const bool seven_bit = fuzz::reference_format == reference::format::pp7;
  const size_t bound = worst_case_stream_size(size) + (seven_bit ? 1 : 0);
  std::vector<int32_t> exact;
  for (unsigned level = unsigned(parse_level::exact); level >= unsigned(parse_level::fastest);
       level--) {
    uint8_t* stream = static_cast<uint8_t*>(std::malloc(bound));
    if (stream == nullptr) fuzz::fail("allocation");
    const uint32_t length =
        fuzz::entries::compress_level(data, uint32_t(size), stream, work, level);
    if (length > bound) fuzz::fail("stream longer than the bound");
    if (level <= unsigned(parse_level::fast) && length == size && size > 2 * fast_trial) {
      std::free(stream);  // given up on: the data does not compress
      continue;
    }
    if (level == unsigned(parse_level::exact)) exact = shapes(stream, length);
    if (level == unsigned(parse_level::nearest) && shapes(stream, length) != exact) {
      fuzz::fail("the nearest level's tokens are not the exact parse's");
    }
    // Each index draws its hash afresh: the stream must not depend on it.
    std::vector<uint8_t> again(bound);
    if (fuzz::entries::compress_level(data, uint32_t(size), again.data(), work, level) != length ||
        (length != 0 && std::memcmp(again.data(), stream, length) != 0)) {
      fuzz::fail("a level's stream depends on the hash");
    }
    ASAN_POISON_MEMORY_REGION(stream + length, bound - length);
    const uint32_t back = fuzz::entries::decompress_buffer(stream, length, decoded, uint32_t(size));
    ASAN_UNPOISON_MEMORY_REGION(stream + length, bound - length);
    if (is_malformed(back)) fuzz::fail("a level's stream refused");
    if (back != size || (size != 0 && std::memcmp(decoded, data, size) != 0)) {
      fuzz::fail("a level's round trip changed bytes");
    }
    std::free(stream);
  }
  return 0;
}
