// What many tiny frames and many small calls cost on every core against one
// thread: the work must follow the input, not the threads asked.
//   tolvarine-bench-small-frames [FRAMES] [CALLS]
// prints the time of FRAMES one-byte frames decoded in pieces, and of CALLS
// one-call encodes and decodes of a 34-byte frame, at threads 1, 2, 4 and 0,
// best of 5 rounds, the thread counts interleaved within each round.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tolvarine.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

tolvarine_frame_decoder_options decoding(unsigned threads) {
  tolvarine_frame_decoder_options o = TOLVARINE_FRAME_DECODER_OPTIONS_INIT;
  o.threads = threads;
  return o;
}

// FRAMES one-byte frames one after another, through one decoder in pieces.
double tiny_frames(const std::vector<uint8_t>& frames, size_t count, unsigned threads) {
  const tolvarine_frame_decoder_options o = decoding(threads);
  const clock_type::time_point start = clock_type::now();
  tolvarine_frame_decoder* d = tolvarine_frame_decoder_create(&o, nullptr);
  std::vector<uint8_t> room(1 << 16);
  tolvarine_input in = {frames.data(), frames.size(), 0};
  size_t got = 0;
  int64_t r = 0;
  while (r >= 0 && in.pos < in.size) {
    tolvarine_output out = {room.data(), room.size(), 0};
    r = tolvarine_frame_decoder_decompress(d, &out, &in);
    got += out.pos;
  }
  tolvarine_output out = {room.data(), room.size(), 0};
  if (r >= 0) r = tolvarine_frame_decoder_finish(d, &out);
  got += out.pos;
  tolvarine_frame_decoder_free(d);
  const double t = seconds_since(start);
  if (r != 0 || got != count) std::fprintf(stderr, "tiny frames: wrong result\n"), std::exit(1);
  return t;
}

// CALLS one-call encodes and decodes of a small content.
double small_calls(size_t calls, unsigned threads) {
  static const char content[] = "a small frame of a few bytes";
  const size_t n = sizeof content - 1;
  tolvarine_frame_options e = TOLVARINE_FRAME_OPTIONS_INIT;
  e.threads = threads;
  const tolvarine_frame_decoder_options d = decoding(threads);
  uint8_t frame[128], back[64];
  const clock_type::time_point start = clock_type::now();
  for (size_t k = 0; k < calls; k++) {
    const int64_t size = tolvarine_frame_compress(content, n, frame, sizeof frame, &e);
    if (tolvarine_frame_decompress(frame, size_t(size), back, sizeof back, &d) != int64_t(n)) {
      std::fprintf(stderr, "small calls: wrong result\n");
      std::exit(1);
    }
  }
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  const size_t calls = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2000;
  std::vector<uint8_t> frames;
  for (size_t k = 0; k < count; k++) {
    const uint8_t byte = uint8_t(k);
    uint8_t frame[64];
    const int64_t n = tolvarine_frame_compress(&byte, 1, frame, sizeof frame, nullptr);
    frames.insert(frames.end(), frame, frame + n);
  }
  const unsigned counts[] = {1, 2, 4, 0};
  double frames_best[4], calls_best[4];
  std::fill(frames_best, frames_best + 4, 1e9);
  std::fill(calls_best, calls_best + 4, 1e9);
  for (int round = 0; round < 5; round++) {
    for (int c = 0; c < 4; c++) {
      frames_best[c] = std::min(frames_best[c], tiny_frames(frames, count, counts[c]));
      calls_best[c] = std::min(calls_best[c], small_calls(calls, counts[c]));
    }
  }
  std::printf("%zu one-byte frames (%zu bytes) in pieces, and %zu one-call encodes and decodes\n",
              count, frames.size(), calls);
  std::printf("threads  frames s   vs 1   calls s   vs 1\n");
  for (int c = 0; c < 4; c++) {
    std::printf("%7u  %8.4f  %5.2f  %8.4f  %5.2f\n", counts[c], frames_best[c],
                frames_best[c] / frames_best[0], calls_best[c], calls_best[c] / calls_best[0]);
  }
  return 0;
}
