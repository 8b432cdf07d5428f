// Today's codecs against those of an earlier revision, in one process,
// interleaved repetition by repetition: the way to tell whether a change to
// an encoder or a decoder pays on a noisy shared machine. bench/compare.sh
// builds it, with the earlier revision's codecs renamed into the namespace
// tolvarine_before and the C names of its interface given the prefix before_,
// and CMake (-DTOLVARINE_BENCH=ON -DTOLVARINE_COMPARE_SOURCE=DIR) builds it.
// Both sides are timed through the C interface, which every revision has.
//
//   tolvarine-compare [--parts K] [--reps N] [--cap BYTES] FILE...
//
// Each file is cut into K parts (8 by default), and a repetition codes every
// part once, in turn, on each side, as a user codes files: one buffer coded
// again and again lets the branch predictor learn its tokens (--parts 1
// gives that regime). For each file and format it checks that both sides
// write the same streams and decode them to the file, and prints both speeds
// in MB/s, each from its fastest repetition, and their ratio, today's over
// the earlier one's (above 1: today is faster), with the geometric means of
// the ratios at the end. --cap cuts each file to its first BYTES.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tolvarine.h"

// The earlier revision's C interface, renamed. Revisions before 2.0 return a
// compressed length as size_t, in the same register: as int64_t it reads the
// same.
#define BEFORE_CALLS(F, ID)                                                      \
  int64_t before_tolvarine_##F##_compress(const void* src, size_t n, void* dst); \
  int64_t before_tolvarine_##F##_decompress(const void* src, size_t n, void* dst, size_t capacity);
extern "C" {
TOLVARINE_FORMATS(BEFORE_CALLS)
}
#undef BEFORE_CALLS

namespace {

// Earlier revisions asked for this many readable bytes behind a stream and
// writable ones past a decoding buffer; both sides get them, so that both
// decode from the same buffers.
constexpr size_t before_slack = 512;

constexpr uint32_t decoded_capacity = TOLVARINE_DECODED_CAPACITY;

using codec_function = uint32_t (*)(const uint8_t*, uint32_t, uint8_t*);

template <int64_t (*compress)(const void*, size_t, void*)>
uint32_t compress_with(const uint8_t* in, uint32_t size, uint8_t* out) {
  return uint32_t(compress(in, size, out));
}

// The decoded length, or 2^31 and more for a malformed stream.
template <int64_t (*decompress)(const void*, size_t, void*, size_t)>
uint32_t decompress_with(const uint8_t* in, uint32_t size, uint8_t* out) {
  const int64_t r = decompress(in, size, out, decoded_capacity);
  return r < 0 ? 0x80000000u : uint32_t(r);
}

struct format {
  const char* name;
  codec_function compress[2];  // earlier, today
  codec_function decompress[2];
};

#define COMPARED_FORMAT(F, ID)                                                                \
  {#F,                                                                                        \
   {compress_with<before_tolvarine_##F##_compress>, compress_with<tolvarine_##F##_compress>}, \
   {decompress_with<before_tolvarine_##F##_decompress>,                                       \
    decompress_with<tolvarine_##F##_decompress>}},
const format formats[] = {TOLVARINE_FORMATS(COMPARED_FORMAT)};
#undef COMPARED_FORMAT

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "tolvarine-compare: %s\n", what.c_str());
  std::exit(1);
}

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The fastest repetition: what else runs on the machine only ever slows one.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  int reps = 5;
  size_t cap = SIZE_MAX;
  uint32_t part_count = 8;
  std::vector<std::string> files;
  for (int a = 1; a < argc; a++) {
    const std::string arg = argv[a];
    if (arg == "--reps" && a + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++a]));
    } else if (arg == "--parts" && a + 1 < argc) {
      part_count = uint32_t(std::max(1, std::atoi(argv[++a])));
    } else if (arg == "--cap" && a + 1 < argc) {
      cap = std::strtoull(argv[++a], nullptr, 10);
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) fail("usage: tolvarine-compare [--parts K] [--reps N] [--cap BYTES] FILE...");

  uint8_t* decoded = static_cast<uint8_t*>(std::malloc(size_t(decoded_capacity) + before_slack));
  if (decoded == nullptr) fail("out of memory");
  double log_sum[3][2] = {};
  std::printf("%-16s %-4s %21s %8s %21s %8s\n", "file", "fmt", "compression MB/s", "ratio",
              "decompression MB/s", "ratio");
  for (const std::string& name : files) {
    std::ifstream f(name, std::ios::binary);
    if (!f) fail("can't read " + name);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), {});
    if (data.size() > cap) data.resize(cap);
    if (data.size() > decoded_capacity) fail(name + " is larger than 1 GiB");
    const uint32_t n = uint32_t(data.size());
    // Part q is [from[q], from[q + 1]).
    const uint32_t parts = std::max(1u, std::min(part_count, n));
    std::vector<uint32_t> from;
    for (uint32_t q = 0; q <= parts; q++) from.push_back(uint32_t(uint64_t(n) * q / parts));
    auto room = [&](uint32_t q) {
      return tolvarine_compress_bound(from[q + 1] - from[q]) + before_slack;
    };
    for (size_t k = 0; k < 3; k++) {
      const format& fmt = formats[k];
      std::vector<std::vector<uint8_t>> stream[2];
      std::vector<double> c[2], d[2];
      for (int v = 0; v < 2; v++) {
        stream[v].resize(parts);
        for (uint32_t q = 0; q < parts; q++) stream[v][q].assign(room(q), 0);
      }
      for (int r = 0; r < reps; r++) {
        // Each goes first in every other repetition.
        for (int u = 0; u < 2; u++) {
          const int v = u ^ (r & 1);
          std::vector<uint32_t> lengths(parts);
          const double t0 = seconds();
          for (uint32_t q = 0; q < parts; q++)
            lengths[q] =
                fmt.compress[v](data.data() + from[q], from[q + 1] - from[q], stream[v][q].data());
          c[v].push_back(seconds() - t0);
          for (uint32_t q = 0; q < parts; q++) stream[v][q].resize(lengths[q]);
        }
        if (stream[0] != stream[1]) fail(name + ": the two " + fmt.name + " streams differ");
        std::vector<uint32_t> lengths(parts);
        for (uint32_t q = 0; q < parts; q++) {
          lengths[q] = uint32_t(stream[0][q].size());
          stream[0][q].resize(lengths[q] + before_slack);
          stream[1][q].resize(room(q));
        }
        for (int u = 0; u < 2; u++) {
          const int v = u ^ (r & 1);
          std::vector<uint32_t> back(parts);
          const double t0 = seconds();
          for (uint32_t q = 0; q < parts; q++)
            back[q] = fmt.decompress[v](stream[0][q].data(), lengths[q], decoded + from[q]);
          d[v].push_back(seconds() - t0);
          for (uint32_t q = 0; q < parts; q++) {
            if (back[q] != from[q + 1] - from[q]) fail(name + ": " + fmt.name + " decodes short");
          }
          if (std::memcmp(decoded, data.data(), n) != 0) {
            fail(name + ": " + fmt.name + " decodes to other bytes");
          }
        }
        for (uint32_t q = 0; q < parts; q++) stream[0][q].resize(room(q));
      }
      const double mb = n / 1e6;
      const double cr = fastest(c[0]) / fastest(c[1]);
      const double dr = fastest(d[0]) / fastest(d[1]);
      log_sum[k][0] += std::log(cr);
      log_sum[k][1] += std::log(dr);
      const std::string base = name.substr(name.rfind('/') + 1);
      std::printf("%-16s %-4s %9.1f -> %9.1f %8.3f %9.0f -> %9.0f %8.3f\n", base.c_str(), fmt.name,
                  mb / fastest(c[0]), mb / fastest(c[1]), cr, mb / fastest(d[0]),
                  mb / fastest(d[1]), dr);
    }
  }
  for (size_t k = 0; k < 3; k++) {
    std::printf("geometric mean, %s: compression %.3f, decompression %.3f\n", formats[k].name,
                std::exp(log_sum[k][0] / double(files.size())),
                std::exp(log_sum[k][1] / double(files.size())));
  }
  std::free(decoded);
}
