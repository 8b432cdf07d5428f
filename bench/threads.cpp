// Compression across cores, side by side in one process:
//
//   tolvarine-bench-threads [--threads LIST] [--size BYTES] [--reps N] FILE...
//
// The files are concatenated and repeated to --size bytes (256 MiB by
// default). For each format and each thread count T of LIST (1,2,4,8 and
// the online processors by default) it times the one-thread call, the
// parallel call on T threads, and "independent segments xT": T one-thread
// calls at once on T equal segments, each on a thread of its own, which is
// what the machine gives any parallel encoder and so its ceiling. LZ4's
// peers are LZ4_compress_default on the whole input on one core, and "lz4
// blocks xT": LZ4_compress_default on independent 4 MiB blocks spread over T
// threads, as LZ4's command-line tool compresses. Speeds are MB/s of input,
// the fastest of the repetitions.
#include <lz4.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/timing.h"
#include "tolvarine.h"

namespace {

using compress_fn = int64_t (*)(const void*, size_t, void*);
using parallel_fn = int64_t (*)(const void*, size_t, void*, unsigned);

struct format {
  const char* name;
  compress_fn one;
  parallel_fn parallel;
};

#define THREADS_FORMAT(F, ID) {#F, tolvarine_##F##_compress, tolvarine_##F##_compress_parallel},
const format formats[] = {TOLVARINE_FORMATS(THREADS_FORMAT)};
#undef THREADS_FORMAT

constexpr size_t lz4_block = 4u << 20;

// T one-thread calls at once, on T equal segments.
void independent(compress_fn one, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                 unsigned t) {
  std::vector<std::thread> threads;
  const size_t n = in.size();
  for (unsigned k = 0; k < t; k++) {
    const size_t from = n * k / t, to = n * (k + 1) / t;
    // Each segment's stream goes at its own place, with room for its bound.
    const size_t at = size_t(tolvarine_compress_bound(from));
    threads.emplace_back([&, from, to, at] { one(in.data() + from, to - from, out.data() + at); });
  }
  for (std::thread& th : threads) th.join();
}

void lz4_blocks(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, unsigned t) {
  std::atomic<size_t> next{0};
  const size_t blocks = (in.size() + lz4_block - 1) / lz4_block;
  const size_t room = size_t(LZ4_compressBound(int(lz4_block)));
  std::vector<std::thread> threads;
  for (unsigned k = 0; k < t; k++) {
    threads.emplace_back([&] {
      for (size_t b; (b = next++) < blocks;) {
        const size_t from = b * lz4_block;
        const size_t size = std::min(lz4_block, in.size() - from);
        LZ4_compress_default(reinterpret_cast<const char*>(in.data() + from),
                             reinterpret_cast<char*>(out.data() + b * room), int(size), int(room));
      }
    });
  }
  for (std::thread& th : threads) th.join();
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 3;
  size_t size = 256u << 20;
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  std::vector<unsigned> counts = {1, 2, 4, 8};
  if (online > 8) counts.push_back(unsigned(online));
  std::vector<std::string> files;
  for (int a = 1; a < argc; a++) {
    const std::string arg = argv[a];
    if (arg == "--reps" && a + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++a]));
    } else if (arg == "--size" && a + 1 < argc) {
      size = std::max<size_t>(1, std::strtoull(argv[++a], nullptr, 10));
    } else if (arg == "--threads" && a + 1 < argc) {
      counts.clear();
      std::stringstream list(argv[++a]);
      for (std::string item; std::getline(list, item, ',');) {
        counts.push_back(unsigned(std::max(1, std::atoi(item.c_str()))));
      }
    } else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr,
                   "usage: tolvarine-bench-threads [--threads LIST] [--size BYTES] "
                   "[--reps N] FILE...\n");
      return 1;
    } else {
      files.push_back(arg);
    }
  }
  std::vector<uint8_t> all;
  for (const std::string& name : files) {
    std::ifstream f(name, std::ios::binary);
    all.insert(all.end(), std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  if (all.empty() || size > TOLVARINE_DECODED_CAPACITY) {
    std::fprintf(stderr, "tolvarine-bench-threads: no input, or more than 1 GiB\n");
    return 1;
  }
  std::vector<uint8_t> in(size);
  for (size_t at = 0; at < size; at += all.size()) {
    std::memcpy(in.data() + at, all.data(), std::min(all.size(), size - at));
  }
  const size_t room = 2 * size_t(tolvarine_compress_bound(size)) + 4 * lz4_block;
  std::vector<uint8_t> out(room);
  const double mb = double(size) / 1e6;

  const double lz4_one = fastest_seconds(reps, [&] {
    LZ4_compress_default(reinterpret_cast<const char*>(in.data()),
                         reinterpret_cast<char*>(out.data()), int(size),
                         LZ4_compressBound(int(size)));
  });
  std::printf("%zu bytes; %ld online processors; MB/s, the fastest of %d\n\n", size, online, reps);
  std::printf("lz4 1.9 (default), one core: %.0f MB/s\n\n", mb / lz4_one);
  std::printf(
      "| Threads | Format | one thread | parallel xT | independent segments xT | "
      "parallel / independent | vs one thread | vs one-core LZ4 | lz4 blocks xT |\n"
      "|---:|---|---:|---:|---:|---:|---:|---:|---:|\n");
  std::vector<double> one(3);
  std::vector<uint8_t> expected;
  for (size_t f = 0; f < 3; f++) {
    one[f] = fastest_seconds(reps, [&] { formats[f].one(in.data(), size, out.data()); });
  }
  for (const unsigned t : counts) {
    const double lz4 = fastest_seconds(reps, [&] { lz4_blocks(in, out, t); });
    for (size_t f = 0; f < 3; f++) {
      const size_t length = formats[f].one(in.data(), size, out.data());
      expected.assign(out.begin(), out.begin() + long(length));
      if (formats[f].parallel(in.data(), size, out.data(), t) != int64_t(length) ||
          std::memcmp(out.data(), expected.data(), length) != 0) {
        std::fprintf(stderr, "tolvarine-bench-threads: %s on %u threads wrote another stream\n",
                     formats[f].name, t);
        return 1;
      }
      // The parallel call and its ceiling take turns, so that what else runs
      // on the machine meanwhile weighs on both alike.
      double par = 1e300, ind = 1e300;
      for (int r = 0; r < reps; r++) {
        par = std::min(
            par, fastest_seconds(1, [&] { formats[f].parallel(in.data(), size, out.data(), t); }));
        ind = std::min(ind, fastest_seconds(1, [&] { independent(formats[f].one, in, out, t); }));
      }
      std::printf("| %u | %s | %.1f | %.1f | %.1f | %.2f | %.2f | %.2f | %.0f |\n", t,
                  formats[f].name, mb / one[f], mb / par, mb / ind, ind / par, one[f] / par,
                  lz4_one / par, mb / lz4);
      std::fflush(stdout);
    }
  }
  return 0;
}
