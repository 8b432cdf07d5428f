// Side-by-side benchmark of the three formats against LZ4 and memcpy. Every
// contender is measured in the same process and run, interleaved repetition
// by repetition, and the median of the repetitions is reported, so that a
// noisy shared machine affects all of them alike.
//
//   tolvarine-bench [--reps N] [--cap BYTES] [--csv FILE] FILE...
//
// The encoders of this project are slow by design, so their compression speed
// is measured on at most --cap bytes of each file; the ratio and decoding
// speed always come from the whole file.
#include <lz4.h>
#include <lz4hc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tolvarine.h"

namespace {

using namespace tolvarine;

using codec_function = uint32_t (*)(const uint8_t*, uint32_t, uint8_t*);

struct buffer {
  uint8_t* data = nullptr;
  size_t size = 0;  // bytes of data; slack_size more are allocated
};

buffer allocate(size_t size) {
  buffer b{static_cast<uint8_t*>(std::malloc(size + slack_size)), size};
  if (b.data == nullptr) {
    std::fprintf(stderr, "tolvarine-bench: out of memory\n");
    std::exit(1);
  }
  return b;
}

// Contenders. Each either wraps one of our formats or LZ4 or memcpy.
enum class kind { ours, lz4_fast, lz4_hc, copy };

struct contender {
  const char* name;
  kind k;
  codec_function compress;
  codec_function decompress;
};

const contender contenders[] = {
    {"memcpy", kind::copy, nullptr, nullptr},
    {"lz4 1.9 (default)", kind::lz4_fast, nullptr, nullptr},
    {"lz4 1.9 (HC 9)", kind::lz4_hc, nullptr, nullptr},
    {"tolvarine-b", kind::ours, b::compress_buffer, b::decompress_buffer},
    {"tolvarine-pp", kind::ours, pp::compress_buffer, pp::decompress_buffer},
    {"tolvarine-pp7", kind::ours, pp7::compress_buffer, pp7::decompress_buffer},
};
constexpr size_t contender_count = sizeof contenders / sizeof *contenders;

size_t compress(const contender& c, const uint8_t* in, size_t n, uint8_t* out, size_t room) {
  switch (c.k) {
    case kind::copy: std::memcpy(out, in, n); return n;
    case kind::lz4_fast:
      return size_t(LZ4_compress_default(reinterpret_cast<const char*>(in),
                                         reinterpret_cast<char*>(out), int(n), int(room)));
    case kind::lz4_hc:
      return size_t(LZ4_compress_HC(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out),
                                    int(n), int(room), 9));
    case kind::ours: return c.compress(in, uint32_t(n), out);
  }
  return 0;
}

size_t decompress(const contender& c, const buffer& stream, uint8_t* out, size_t original) {
  switch (c.k) {
    case kind::copy: std::memcpy(out, stream.data, stream.size); return stream.size;
    case kind::lz4_fast:
    case kind::lz4_hc:
      return size_t(LZ4_decompress_safe(reinterpret_cast<const char*>(stream.data),
                                        reinterpret_cast<char*>(out), int(stream.size),
                                        int(original)));
    case kind::ours: return c.decompress(stream.data, uint32_t(stream.size), out);
  }
  return 0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs f often enough to last at least 20 ms and returns seconds per call.
template <class F>
double time_per_call(F f, size_t calls) {
  const auto start = std::chrono::steady_clock::now();
  for (size_t k = 0; k < calls; k++) f();
  return seconds_since(start) / double(calls);
}

template <class F>
size_t calibrate(F f) {
  const double once = time_per_call(f, 1);
  return std::max<size_t>(1, size_t(0.02 / std::max(once, 1e-9)));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

struct result {
  std::string file;
  const contender* c;
  size_t original;
  size_t compressed;
  double compress_mbs;
  double decompress_mbs;
};

void usage() {
  std::fprintf(stderr, "usage: tolvarine-bench [--reps N] [--cap BYTES] [--csv FILE] FILE...\n");
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 5;
  size_t cap = 1 << 20;
  std::string csv_name;
  std::vector<std::string> files;
  for (int a = 1; a < argc; a++) {
    const std::string arg = argv[a];
    if (arg == "--reps" && a + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++a]));
    } else if (arg == "--cap" && a + 1 < argc) {
      cap = std::max<size_t>(1, std::strtoull(argv[++a], nullptr, 10));
    } else if (arg == "--csv" && a + 1 < argc) {
      csv_name = argv[++a];
    } else if (arg.rfind("--", 0) == 0) {
      usage();
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) usage();

  // The encoders print progress lines on stdout; the report goes to the
  // original stdout and the progress lines to /dev/null.
  FILE* report = fdopen(dup(STDOUT_FILENO), "w");
  if (report == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) return 1;

  buffer decoded = allocate(decoded_capacity);
  std::vector<result> results;
  for (const std::string& name : files) {
    std::ifstream f(name, std::ios::binary);
    const std::vector<uint8_t> content((std::istreambuf_iterator<char>(f)),
                                       std::istreambuf_iterator<char>());
    if (!f.eof() && !f.good()) {
      std::fprintf(stderr, "tolvarine-bench: can't read %s\n", name.c_str());
      return 1;
    }
    if (content.size() > decoded_capacity) {
      std::fprintf(stderr, "tolvarine-bench: %s is larger than 1 GiB\n", name.c_str());
      return 1;
    }
    buffer input = allocate(content.size());
    std::memcpy(input.data, content.data(), content.size());
    const size_t room =
        std::max<size_t>(compress_bound(input.size), size_t(LZ4_compressBound(int(input.size))));
    const size_t capped = std::min(cap, input.size);
    buffer scratch = allocate(room);

    // Whole-file streams, made once; they give the ratio and feed decoding.
    std::vector<buffer> streams;
    for (const contender& c : contenders) {
      buffer s = allocate(room);
      s.size = compress(c, input.data, input.size, s.data, room);
      const size_t back = decompress(c, s, decoded.data, input.size);
      if (back != input.size || std::memcmp(decoded.data, input.data, input.size) != 0) {
        std::fprintf(stderr, "tolvarine-bench: %s does not round-trip %s\n", c.name, name.c_str());
        return 1;
      }
      streams.push_back(s);
    }

    std::vector<size_t> compress_calls(contender_count), decompress_calls(contender_count);
    for (size_t k = 0; k < contender_count; k++) {
      const contender& c = contenders[k];
      const size_t n = c.k == kind::ours ? capped : input.size;
      compress_calls[k] = calibrate([&] { compress(c, input.data, n, scratch.data, room); });
      decompress_calls[k] = calibrate([&] { decompress(c, streams[k], decoded.data, input.size); });
    }
    std::vector<std::vector<double>> compress_rates(contender_count),
        decompress_rates(contender_count);
    // Decoding and encoding go in separate rounds: a decoder timed right after
    // seconds of its own encoder would start from the encoder's caches and
    // whatever state the long run left the core in.
    for (int r = 0; r < reps; r++) {
      for (size_t k = 0; k < contender_count; k++) {
        const double dt =
            time_per_call([&] { decompress(contenders[k], streams[k], decoded.data, input.size); },
                          decompress_calls[k]);
        decompress_rates[k].push_back(double(input.size) / dt / 1e6);
      }
    }
    for (int r = 0; r < reps; r++) {
      for (size_t k = 0; k < contender_count; k++) {
        const contender& c = contenders[k];
        const size_t n = c.k == kind::ours ? capped : input.size;
        const double ct = time_per_call([&] { compress(c, input.data, n, scratch.data, room); },
                                        compress_calls[k]);
        compress_rates[k].push_back(double(n) / ct / 1e6);
      }
    }
    const std::string base = name.substr(name.rfind('/') + 1);
    for (size_t k = 0; k < contender_count; k++) {
      results.push_back({base, &contenders[k], input.size, streams[k].size,
                         median(compress_rates[k]), median(decompress_rates[k])});
      std::free(streams[k].data);
    }
    std::free(scratch.data);
    std::free(input.data);
    std::fprintf(stderr, "%s done\n", base.c_str());
  }

  // LZ4's decoding speed on the same file is the yardstick of each row.
  auto lz4_speed = [&](const std::string& file) {
    for (const result& r : results) {
      if (r.file == file && r.c->k == kind::lz4_fast) return r.decompress_mbs;
    }
    return 0.0;
  };
  std::fprintf(report,
               "| File | Compressor | Ratio | Compression MB/s | Decompression MB/s | "
               "Decompression vs LZ4 |\n|---|---|---:|---:|---:|---:|\n");
  FILE* csv = csv_name.empty() ? nullptr : std::fopen(csv_name.c_str(), "w");
  if (csv != nullptr) {
    std::fprintf(csv,
                 "file,compressor,original,compressed,ratio,compress_mbs,decompress_mbs,"
                 "decompress_vs_lz4\n");
  }
  for (const result& r : results) {
    const double ratio = double(r.original) / double(std::max<size_t>(r.compressed, 1));
    const double vs = r.decompress_mbs / std::max(lz4_speed(r.file), 1e-9);
    std::fprintf(report, "| %s | %s | %.3f | %.1f | %.0f | %.2f |\n", r.file.c_str(), r.c->name,
                 ratio, r.compress_mbs, r.decompress_mbs, vs);
    if (csv != nullptr) {
      std::fprintf(csv, "%s,%s,%zu,%zu,%.4f,%.2f,%.1f,%.3f\n", r.file.c_str(), r.c->name,
                   r.original, r.compressed, ratio, r.compress_mbs, r.decompress_mbs, vs);
    }
  }
  if (csv != nullptr && std::fclose(csv) != 0) return 1;
  std::fclose(report);
  std::free(decoded.data);
  return 0;
}
