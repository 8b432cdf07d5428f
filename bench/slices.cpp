// The C interface and LZ4 on the same slices of a file as bench/python_bench.py
// takes them, so that the Python module's cost can be told from the
// codecs': for each format, the time of one compress call and of one
// decompress call into exactly the decoded size, ours and LZ4's.
//
//   tolvarine-bench-slices FILE SIZE COUNT LOOPS REPS
//
// Slice k of COUNT starts at k * (file length - SIZE) / (COUNT - 1). A
// repetition codes every slice in turn, LOOPS times over; each figure is the
// fastest repetition's time per call, in nanoseconds. Output, one line per
// format and operation: "FORMAT OP OURS_NS LZ4_NS".
#include <lz4.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "tolvarine.h"

namespace {

struct format {
  const char* name;
  int64_t (*compress)(const void*, size_t, void*);
  int64_t (*decompress)(const void*, size_t, void*, size_t);
};

#define SLICE_FORMAT(F, ID) {#F, tolvarine_##F##_compress, tolvarine_##F##_decompress},
const format formats[] = {TOLVARINE_FORMATS(SLICE_FORMAT)};
#undef SLICE_FORMAT

// The fastest of reps repetitions of each of two passes, ours and LZ4's,
// in nanoseconds a call; the two take turns, so that both meet the machine
// alike.
template <class F, class G>
std::pair<double, double> best_ns(int reps, int loops, size_t calls, F&& ours, G&& theirs) {
  double best[2] = {1e300, 1e300};
  for (int r = 0; r < reps; r++) {
    for (int k : {r % 2, 1 - r % 2}) {
      const auto t0 = std::chrono::steady_clock::now();
      for (int l = 0; l < loops; l++) k == 0 ? ours() : theirs();
      const std::chrono::duration<double, std::nano> t = std::chrono::steady_clock::now() - t0;
      best[k] = std::min(best[k], t.count() / double(size_t(loops) * calls));
    }
  }
  return {best[0], best[1]};
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "tolvarine-bench-slices: %s\n", what);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) fail("usage: tolvarine-bench-slices FILE SIZE COUNT LOOPS REPS");
  std::ifstream f(argv[1], std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(f)), {});
  const size_t size = std::strtoull(argv[2], nullptr, 10);
  const size_t count = std::strtoull(argv[3], nullptr, 10);
  const int loops = std::atoi(argv[4]);
  const int reps = std::atoi(argv[5]);
  if (size == 0 || count == 0 || file.size() < size || loops < 1 || reps < 1) fail("bad arguments");
  // Each slice in a buffer of its own, as Python's slices of a bytes object
  // are.
  std::vector<std::vector<char>> copies;
  std::vector<const char*> slices;
  for (size_t k = 0; k < count; k++) {
    const char* at = file.data() + (count == 1 ? 0 : k * (file.size() - size) / (count - 1));
    copies.emplace_back(at, at + size);
  }
  for (const auto& c : copies) slices.push_back(c.data());
  std::vector<char> out(size);
  for (const format& fmt : formats) {
    // LZ4 called as python-lz4's block functions call it. Its streams are
    // the ones python-lz4 writes too: LZ4_compress_default takes a larger
    // table for inputs under 64 KiB, whose streams hold more matches and
    // decode about a fifth slower at 16 KiB.
    LZ4_stream_t* state = LZ4_createStream();
    const auto lz4_compress = [&](const char* s, char* dst, size_t room) {
      LZ4_resetStream(state);
      return LZ4_compress_fast_continue(state, s, dst, int(size), int(room), 1);
    };
    std::vector<std::vector<char>> ours(count), lz4(count);
    for (size_t k = 0; k < count; k++) {
      ours[k].resize(tolvarine_compress_bound(size));
      ours[k].resize(fmt.compress(slices[k], size, ours[k].data()));
      lz4[k].resize(size_t(LZ4_compressBound(int(size))));
      lz4[k].resize(size_t(lz4_compress(slices[k], lz4[k].data(), lz4[k].size())));
      // Each stream in a block of its own length, as a Python bytes object.
      ours[k].shrink_to_fit();
      lz4[k].shrink_to_fit();
    }
    std::vector<char> room(
        std::max(tolvarine_compress_bound(size), size_t(LZ4_compressBound(int(size)))));
    const auto c = best_ns(
        reps, loops, count,
        [&] {
          for (const char* s : slices) fmt.compress(s, size, room.data());
        },
        [&] {
          for (const char* s : slices) lz4_compress(s, room.data(), room.size());
        });
    const auto d = best_ns(
        reps, loops, count,
        [&] {
          for (const auto& s : ours) fmt.decompress(s.data(), s.size(), out.data(), size);
        },
        [&] {
          for (const auto& s : lz4) {
            LZ4_decompress_safe_usingDict(s.data(), out.data(), int(s.size()), int(size), nullptr,
                                          0);
          }
        });
    LZ4_freeStream(state);
    std::printf("%s compress %.1f %.1f\n", fmt.name, c.first, c.second);
    std::printf("%s decompress %.1f %.1f\n", fmt.name, d.first, d.second);
  }
  return 0;
}
