// Today's codecs against those of an earlier revision, in one process,
// interleaved repetition by repetition: the way to tell whether a change to
// an encoder or a decoder pays on a noisy shared machine. bench/compare.sh
// builds it, with the earlier revision's codecs renamed into the namespace
// tolvarine_before.
//
//   tolvarine-compare [--reps N] [--cap BYTES] FILE...
//
// For each file and format it checks that both write the same stream and
// decode it to the file, and prints both speeds in MB/s, each from its
// fastest repetition, and their ratio, today's over the earlier one's (above
// 1: today is faster), with the geometric means of the ratios at the end.
// --cap cuts each file to its first BYTES (1 MiB, say, for output that stays
// in the caches).
#include <fcntl.h>
#include <unistd.h>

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

// The earlier revision's codecs; every revision has these forms.
namespace tolvarine_before {
namespace b {
uint32_t compress_buffer(const uint8_t* in, uint32_t size, uint8_t* out);
uint32_t decompress_buffer(const uint8_t* in, uint32_t size, uint8_t* out);
}  // namespace b
namespace pp {
uint32_t compress_buffer(const uint8_t* in, uint32_t size, uint8_t* out);
uint32_t decompress_buffer(const uint8_t* in, uint32_t size, uint8_t* out);
}  // namespace pp
namespace pp7 {
uint32_t compress_buffer(const uint8_t* in, uint32_t size, uint8_t* out);
uint32_t decompress_buffer(const uint8_t* in, uint32_t size, uint8_t* out);
}  // namespace pp7
}  // namespace tolvarine_before

namespace {

using codec_function = uint32_t (*)(const uint8_t*, uint32_t, uint8_t*);

struct format {
  const char* name;
  codec_function compress[2];  // earlier, today
  codec_function decompress[2];
};

const format formats[] = {
    {"b",
     {tolvarine_before::b::compress_buffer, tolvarine::b::compress_buffer},
     {tolvarine_before::b::decompress_buffer, tolvarine::b::decompress_buffer}},
    {"pp",
     {tolvarine_before::pp::compress_buffer, tolvarine::pp::compress_buffer},
     {tolvarine_before::pp::decompress_buffer, tolvarine::pp::decompress_buffer}},
    {"pp7",
     {tolvarine_before::pp7::compress_buffer, tolvarine::pp7::compress_buffer},
     {tolvarine_before::pp7::decompress_buffer, tolvarine::pp7::decompress_buffer}},
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "tolvarine-compare: %s\n", what.c_str());
  std::exit(1);
}

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The fastest repetition: what else runs on the machine only ever slows one.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The encoders print their progress lines; they go to /dev/null meanwhile.
struct quiet_stdout {
  int saved;
  quiet_stdout() {
    std::fflush(stdout);
    saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~quiet_stdout() {
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }
};

}  // namespace

int main(int argc, char** argv) {
  int reps = 5;
  size_t cap = SIZE_MAX;
  std::vector<std::string> files;
  for (int a = 1; a < argc; a++) {
    const std::string arg = argv[a];
    if (arg == "--reps" && a + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++a]));
    } else if (arg == "--cap" && a + 1 < argc) {
      cap = std::strtoull(argv[++a], nullptr, 10);
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) fail("usage: tolvarine-compare [--reps N] [--cap BYTES] FILE...");

  uint8_t* decoded = static_cast<uint8_t*>(
      std::malloc(size_t(tolvarine::decoded_capacity) + tolvarine::slack_size));
  if (decoded == nullptr) fail("out of memory");
  double log_sum[3][2] = {};
  std::printf("%-16s %-4s %21s %8s %21s %8s\n", "file", "fmt", "compression MB/s", "ratio",
              "decompression MB/s", "ratio");
  for (const std::string& name : files) {
    std::ifstream f(name, std::ios::binary);
    if (!f) fail("can't read " + name);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), {});
    if (data.size() > cap) data.resize(cap);
    if (data.size() > tolvarine::decoded_capacity) fail(name + " is larger than 1 GiB");
    const uint32_t n = uint32_t(data.size());
    for (size_t k = 0; k < 3; k++) {
      const format& fmt = formats[k];
      std::vector<uint8_t> stream[2];
      std::vector<double> c[2], d[2];
      for (int r = 0; r < reps; r++) {
        // Each goes first in every other repetition.
        for (int u = 0; u < 2; u++) {
          const int v = u ^ (r & 1);
          stream[v].assign(tolvarine::compress_bound(n) + tolvarine::slack_size, 0);
          quiet_stdout quiet;
          const double t0 = seconds();
          stream[v].resize(fmt.compress[v](data.data(), n, stream[v].data()));
          c[v].push_back(seconds() - t0);
        }
        if (stream[0] != stream[1]) fail(name + ": the two " + fmt.name + " streams differ");
        const uint32_t length = uint32_t(stream[0].size());
        stream[0].resize(length + tolvarine::slack_size);
        for (int u = 0; u < 2; u++) {
          const int v = u ^ (r & 1);
          const double t0 = seconds();
          const uint32_t back = fmt.decompress[v](stream[0].data(), length, decoded);
          d[v].push_back(seconds() - t0);
          if (back != n || std::memcmp(decoded, data.data(), n) != 0) {
            fail(name + ": " + fmt.name + " decodes to other bytes");
          }
        }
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
