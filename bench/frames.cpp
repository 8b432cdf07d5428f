// Frames against bare streams and LZ4, side by side in one process:
//
//   tolvarine-bench-frames [--threads T] [--size BYTES] [--reps N] FILE...
//
// Sizes: for each file and format, the frame at the default settings over
// the bare stream of the same content. Speeds, on the files concatenated
// and repeated to --size bytes (256 MiB by default), so that every call
// reads and writes memory rather than the caches, as a user's large file
// does:
// - decoding one frame on one thread, checksums included, over decoding
//   the bare stream;
// - decoding one frame on T threads (the online processors by default) over
//   the machine's ceiling, T one-thread decodes at once of T frames of a
//   T-th of the content each, and over one-core LZ4_decompress_safe;
// - compressing one frame on T threads over T one-thread compressions at
//   once of the T parts.
// Speeds are MB/s of content, the fastest of the repetitions.
#include <lz4.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/files.h"
#include "bench/timing.h"
#include "tests/support/frame_options.h"
#include "tolvarine.h"

namespace {

using bytes = std::vector<uint8_t>;

struct format {
  const char* name;
  tolvarine_format number;
  int64_t (*compress)(const void*, size_t, void*);
  int64_t (*decompress)(const void*, size_t, void*, size_t);
};
#define FRAMES_FORMAT(F, ID) \
  {#F, TOLVARINE_FORMAT_##ID, tolvarine_##F##_compress, tolvarine_##F##_decompress},
const format formats[] = {TOLVARINE_FORMATS(FRAMES_FORMAT)};
#undef FRAMES_FORMAT

// Room of n bytes, its pages touched once, by the clearing, so that no
// timing pays for them.
bytes room(size_t n) { return bytes(n); }

[[noreturn]] void fail(const char* what, int64_t r) {
  std::fprintf(stderr, "tolvarine-bench-frames: %s: %s\n", what, tolvarine_error_name(r));
  std::exit(1);
}

bytes frame_of(const uint8_t* in, size_t n, tolvarine_format f, unsigned threads,
               bool checked = true) {
  tolvarine_frame_options o = TOLVARINE_FRAME_OPTIONS_INIT;
  o.format = f;
  o.threads = threads;
  o.no_content_checksum = !checked;
  bytes out(tolvarine_frame_compress_bound(n));
  const int64_t r = tolvarine_frame_compress(in, n, out.data(), out.size(), &o);
  if (r < 0) fail("frame compression", r);
  out.resize(size_t(r));
  return out;
}

bytes stream_of(const uint8_t* in, size_t n, const format& f) {
  bytes out(tolvarine_compress_bound(n));
  const int64_t r = f.compress(in, n, out.data());
  if (r < 0) fail("compression", r);
  out.resize(size_t(r));
  return out;
}

// Runs work(k) for k < count, each on a thread of its own, all at once.
template <class Work>
void at_once(unsigned count, Work work) {
  std::vector<std::thread> threads;
  for (unsigned k = 0; k < count; k++) threads.emplace_back(work, k);
  for (std::thread& t : threads) t.join();
}

double mbs(size_t n, double seconds) { return double(n) / seconds / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = std::thread::hardware_concurrency();
  size_t size = size_t(256) << 20;
  int reps = 3;
  std::vector<std::string> files;
  std::vector<bytes> contents;
  const char* usage =
      "usage: tolvarine-bench-frames [--threads T] [--size BYTES] [--reps N] FILE...\n";
  for (int k = 1; k < argc; k++) {
    const std::string a = argv[k];
    if (a == "--threads" && k + 1 < argc) {
      threads = unsigned(std::atoi(argv[++k]));
    } else if (a == "--size" && k + 1 < argc) {
      size = size_t(std::atoll(argv[++k]));
    } else if (a == "--reps" && k + 1 < argc) {
      reps = std::atoi(argv[++k]);
    } else {
      // The files are repeated up to the size: they must hold something.
      files.push_back(a);
      contents.emplace_back();
      if (a.rfind("--", 0) == 0 || !read_file(a, contents.back()) || contents.back().empty()) {
        std::fprintf(stderr, "tolvarine-bench-frames: cannot read %s, or it is empty\n%s",
                     a.c_str(), usage);
        return 2;
      }
    }
  }
  if (files.empty() || threads == 0 || size == 0) {
    std::fprintf(stderr, "%s", usage);
    return 2;
  }

  // Sizes, file by file.
  bytes all;
  std::printf("frame size over the bare stream's, 1 MiB blocks with the content checksum\n");
  std::printf("%-24s %12s", "file", "bytes");
  for (const format& f : formats) std::printf(" %9s", f.name);
  std::printf("\n");
  uint64_t bare_total[3] = {}, frame_total[3] = {};
  for (size_t n = 0; n < files.size(); n++) {
    const std::string& name = files[n];
    const bytes& content = contents[n];
    all.insert(all.end(), content.begin(), content.end());
    std::printf("%-24s %12zu", name.substr(name.rfind('/') + 1).c_str(), content.size());
    for (int f = 0; f < 3; f++) {
      const size_t bare = stream_of(content.data(), content.size(), formats[f]).size();
      const size_t framed = frame_of(content.data(), content.size(), formats[f].number, 0).size();
      bare_total[f] += bare;
      frame_total[f] += framed;
      std::printf(" %9.5f", double(framed) / double(bare));
    }
    std::printf("\n");
  }
  std::printf("%-24s %12s", "all files", "");
  for (int f = 0; f < 3; f++) std::printf(" %9.5f", double(frame_total[f]) / double(bare_total[f]));
  std::printf("\n\n");

  bytes content(size);
  for (size_t at = 0; at < size; at += all.size()) {
    std::memcpy(content.data() + at, all.data(), std::min(all.size(), size - at));
  }
  const size_t part = (size + threads - 1) / threads;
  std::printf("speeds on %zu MiB of the files repeated, MB/s of content; %u threads\n", size >> 20,
              threads);
  std::printf("%-5s %10s %10s %6s | %10s %10s %6s %10s %6s | %10s %10s %6s\n", "", "bare 1t",
              "frame 1t", "ratio", "frame Tt", "ceiling", "ratio", "lz4 1t", "xlz4", "comp Tt",
              "ceiling", "ratio");
  bytes out = room(size);
  std::vector<bytes> outs(threads);
  for (bytes& o : outs) o = room(part);
  for (const format& f : formats) {
    const bytes stream = stream_of(content.data(), size, f);
    const bytes frame = frame_of(content.data(), size, f.number, 0);
    std::vector<bytes> parts(threads);
    for (unsigned k = 0; k < threads; k++) {
      const size_t at = std::min(size, k * part);
      parts[k] = frame_of(content.data() + at, std::min(part, size - at), f.number, 1);
    }
    const double bare = fastest_seconds(reps, [&] {
      const int64_t r = f.decompress(stream.data(), stream.size(), out.data(), size);
      if (r != int64_t(size)) fail("decoding", r);
    });
    const double one = fastest_seconds(reps, [&] {
      const int64_t r =
          tolvarine_frame_decompress(frame.data(), frame.size(), out.data(), size, with_threads(1));
      if (r != int64_t(size)) fail("frame decoding", r);
    });
    const double many = fastest_seconds(reps, [&] {
      const int64_t r = tolvarine_frame_decompress(frame.data(), frame.size(), out.data(), size,
                                                   with_threads(threads));
      if (r != int64_t(size)) fail("frame decoding", r);
    });
    const double ceiling = fastest_seconds(reps, [&] {
      at_once(threads, [&](unsigned k) {
        const int64_t r = tolvarine_frame_decompress(parts[k].data(), parts[k].size(),
                                                     outs[k].data(), part, with_threads(1));
        if (r < 0) fail("frame decoding", r);
      });
    });
    // LZ4 on one core, on the same content.
    bytes lz4 = room(size_t(LZ4_compressBound(int(size))));
    lz4.resize(size_t(LZ4_compress_default(reinterpret_cast<const char*>(content.data()),
                                           reinterpret_cast<char*>(lz4.data()), int(size),
                                           int(lz4.size()))));
    const double lz4_one = fastest_seconds(reps, [&] {
      LZ4_decompress_safe(reinterpret_cast<const char*>(lz4.data()),
                          reinterpret_cast<char*>(out.data()), int(lz4.size()), int(size));
    });
    bytes frame_room(tolvarine_frame_compress_bound(size));
    tolvarine_frame_options o = TOLVARINE_FRAME_OPTIONS_INIT;
    o.format = f.number;
    o.threads = threads;
    const double comp = fastest_seconds(reps, [&] {
      tolvarine_frame_compress(content.data(), size, frame_room.data(), frame_room.size(), &o);
    });
    std::vector<bytes> part_rooms(threads);
    for (bytes& r : part_rooms) r = room(size_t(tolvarine_frame_compress_bound(part)));
    const double comp_ceiling = fastest_seconds(reps, [&] {
      at_once(threads, [&](unsigned k) {
        tolvarine_frame_options one_thread = o;
        one_thread.threads = 1;
        const size_t at = std::min(size, k * part);
        tolvarine_frame_compress(content.data() + at, std::min(part, size - at),
                                 part_rooms[k].data(), part_rooms[k].size(), &one_thread);
      });
    });
    // Where the time goes on T threads: the same frame without its
    // checksum, which nothing hashes, and the bare blocks.
    const bytes lean = frame_of(content.data(), size, f.number, 0, false);
    const double unhashed = fastest_seconds(reps, [&] {
      const int64_t r = tolvarine_frame_decompress(lean.data(), lean.size(), out.data(), size,
                                                   with_threads(threads));
      if (r != int64_t(size)) fail("frame decoding", r);
    });
    std::printf(
        "%-5s %10.0f %10.0f %6.3f | %10.0f %10.0f %6.3f %10.0f %6.2f | %10.0f %10.0f %6.3f\n",
        f.name, mbs(size, bare), mbs(size, one), bare / one, mbs(size, many), mbs(size, ceiling),
        ceiling / many, mbs(size, lz4_one), lz4_one / many, mbs(size, comp),
        mbs(size, comp_ceiling), comp_ceiling / comp);
    std::printf(
        "      on %u threads without the checksum: %.0f MB/s, the checksum %.1f%% of the "
        "time\n",
        threads, mbs(size, unhashed), 100 * (many - unhashed) / many);
    std::fflush(stdout);
  }
  // The machine's copying speed on T threads, each its own part: the
  // memory's ceiling for any decoder that writes the content.
  const double copying = fastest_seconds(reps, [&] {
    at_once(threads, [&](unsigned k) {
      const size_t at = std::min(size, k * part);
      std::memcpy(out.data() + at, content.data() + at, std::min(part, size - at));
    });
  });
  std::printf("memcpy of the content on %u threads: %.0f MB/s\n", threads, mbs(size, copying));
  return 0;
}
