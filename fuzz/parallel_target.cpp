// Arbitrary input compressed on several threads, in chunks as small as a
// match: the stream is the one-thread encoder's, byte for byte. The first
// byte picks the thread count (1 to 16) and the next two the chunk size (16
// to 4,111 bytes, but no more than 4 chunks, since each chunk's index also
// enters the window before it); the rest is the input.
#include <cstdlib>
#include <cstring>

#include "codec/format_b.h"
#include "codec/format_pp.h"
#include "codec/format_pp7.h"
#include "codec/parallel.h"
#include "target.h"

using namespace tolvarine;

using fuzzed_format = ::tolvarine::FUZZ_FORMAT::format;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const unsigned threads = 1 + data[0] % 16;
  const uint8_t* in = data + 3;
  const uint32_t n = uint32_t(size - 3);
  uint32_t chunk = 16 + (data[1] | (uint32_t(data[2]) << 8)) % 4096;
  if (n / chunk > 4) chunk = n / 4 + 1;
  static void* work = std::malloc(compress_work_size);
  if (work == nullptr) fuzz::fail("allocation");
  // Exactly the room the encoder may use, so that ASan sees any write past it.
  const size_t bound = worst_case_stream_size(n) + 1;
  uint8_t* expected = static_cast<uint8_t*>(std::malloc(bound));
  uint8_t* stream = static_cast<uint8_t*>(std::malloc(bound));
  if (expected == nullptr || stream == nullptr) fuzz::fail("allocation");
  const uint32_t want = greedy_compress_in<fuzzed_format, no_progress>(in, n, expected, work);
  const uint32_t got = compress_parallel<fuzzed_format>(in, n, stream, threads, chunk);
  if (got != want || std::memcmp(stream, expected, want) != 0) {
    fuzz::fail("the parallel stream differs from the one-thread stream");
  }
  std::free(stream);
  std::free(expected);
  return 0;
}
