// The library's own speed on a file, memory to memory, for the command's
// benchmark to set beside the command's:
//
//   tolvarine-bench-ceiling FILE FORMAT REPS
//
// prints the fastest of REPS one-call frame compressions and decompressions
// of FILE on every core, in seconds, and the first compression's time, which
// pays for the first touch of the library's memory as a fresh process does:
// "compress S decompress S first S".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/frame_options.h"
#include "tolvarine.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tolvarine-bench-ceiling FILE b|pp|pp7 REPS\n");
    return 2;
  }
  std::ifstream f(argv[1], std::ios::binary);
  const std::vector<char> data((std::istreambuf_iterator<char>(f)),
                               std::istreambuf_iterator<char>());
  tolvarine_frame_options o = TOLVARINE_FRAME_OPTIONS_INIT;
  o.format = std::strcmp(argv[2], "pp7") == 0  ? TOLVARINE_FORMAT_PP7
             : std::strcmp(argv[2], "pp") == 0 ? TOLVARINE_FORMAT_PP
                                               : TOLVARINE_FORMAT_B;
  o.threads = 0;
  o.no_content_size = 1;  // as the command's frames
  // Both buffers touched once, so that no timing pays for their pages.
  std::vector<char> frame(size_t(tolvarine_frame_compress_bound(data.size())));
  std::vector<char> back(data.size());
  double best_compress = 1e9, best_decompress = 1e9, first = 0;
  int64_t n = 0;
  for (int rep = 0; rep < std::atoi(argv[3]); rep++) {
    const auto t0 = std::chrono::steady_clock::now();
    n = tolvarine_frame_compress(data.data(), data.size(), frame.data(), frame.size(), &o);
    const auto t1 = std::chrono::steady_clock::now();
    const int64_t m = tolvarine_frame_decompress(frame.data(), size_t(n), back.data(), back.size(),
                                                 with_threads(0));
    const auto t2 = std::chrono::steady_clock::now();
    if (tolvarine_is_error(n) || m != int64_t(data.size())) {
      std::fprintf(stderr, "tolvarine-bench-ceiling: the frame does not come back\n");
      return 1;
    }
    if (rep == 0) first = std::chrono::duration<double>(t1 - t0).count();
    best_compress = std::min(best_compress, std::chrono::duration<double>(t1 - t0).count());
    best_decompress = std::min(best_decompress, std::chrono::duration<double>(t2 - t1).count());
  }
  std::printf("compress %.3f decompress %.3f first %.3f\n", best_compress, best_decompress, first);
  return 0;
}
