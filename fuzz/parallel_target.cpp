// Arbitrary input compressed in chunks as small as a match, on two threads:
// the stream is the one-thread encoder's, byte for byte. One thread would
// not cut the input, and under ASan each further thread maps, faults in and
// unmaps a work area, which with three or more took most of a run; the
// calling thread and one worker already finish chunks in either order. The
// first byte is not used; the next two pick the chunk size (16 to 4,111
// bytes, but in no more chunks than max_chunks allows); the rest is the
// input.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codec/parallel.h"
#include "fuzz/target.h"

using namespace tolvarine;

using fuzzed_format = ::tolvarine::FUZZ_FORMAT::format;

// Each chunk's index enters up to a window before the chunk again, so the
// chunks an input is cut into are held to a budget of positions entered
// again, which keeps a run to a few milliseconds: a short input may be cut
// every few bytes, one of two windows into three chunks, the last of which
// starts past a window, while the seven-bit format's short window lets its
// inputs be cut anywhere, into as many chunks as most_chunks: a chunk also
// costs its hand-offs between threads and its own start.
constexpr uint32_t most_chunks = 64;
constexpr uint32_t reentered_budget =
    (fuzzed_format::window_size < 4096 ? most_chunks : 3) * fuzzed_format::window_size;

uint32_t max_chunks(uint32_t n) {
  const uint32_t reentered = n < fuzzed_format::window_size ? n : fuzzed_format::window_size;
  return reentered == 0 ? 1 : std::clamp(reentered_budget / reentered, 2u, most_chunks);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  constexpr unsigned threads = 2;
  const uint8_t* in = data + 3;
  const uint32_t n = uint32_t(size - 3);
  uint32_t chunk = 16 + (data[1] | (uint32_t(data[2]) << 8)) % 4096;
  const uint32_t most = max_chunks(n);
  if (n / chunk >= most) chunk = n / most + 1;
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
