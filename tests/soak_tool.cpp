// Helpers of tests/soak, which runs the programs at the full size the
// formats allow.
//   soak_tool generate FILE BYTES   writes BYTES of mixed data: stretches of
//                                   text-like words, of short and long
//                                   repeats, and of random bytes
//   soak_tool run PROGRAM ARGS...   runs it, prints its peak resident memory
//                                   and ends with its status
//   soak_tool stream FORMAT BYTES   BYTES of the same data through the
//                                   format's encoder and decoder in pieces,
//                                   in memory, compared, with its peak
//                                   resident memory
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tolvarine.hpp"

namespace {

// Mixed data, block by block: stretches of text-like words, of short and
// long repeats, and of random bytes. Two with the same seed give the same
// bytes.
class mixed_data {
 public:
  explicit mixed_data(uint64_t seed) : state_(seed) {}

  // The next block, of up to `left` bytes, in block (4 MiB).
  size_t next_block(std::vector<uint8_t>& block, uint64_t left) {
    const size_t n =
        size_t(std::min<uint64_t>(64 * 1024 + next_random() % (block.size() - 64 * 1024), left));
    switch (next_random() % 3) {
      case 0: fill_text(block.data(), n); break;
      case 1: fill_repeats(block.data(), n); break;
      default: fill_random(block.data(), n); break;
    }
    return n;
  }

 private:
  uint64_t next_random() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

  void fill_text(uint8_t* p, size_t n) {
    static const char* const words[] = {"the ",     "of ",     "and ",     "window ", "match ",
                                        "stream ",  "token ",  "literal ", "run ",    "byte ",
                                        "decoder ", "greedy ", "file ",    "folder ", "signal ",
                                        "memory ",  "\n",      ", "};
    size_t k = 0;
    while (k < n) {
      const char* w = words[next_random() % (sizeof words / sizeof words[0])];
      const size_t len = std::min(std::strlen(w), n - k);
      std::memcpy(p + k, w, len);
      k += len;
    }
  }

  void fill_repeats(uint8_t* p, size_t n) {
    const size_t period = 1 + next_random() % 40;
    for (size_t k = 0; k < n; k++) p[k] = k < period ? uint8_t(next_random()) : p[k - period];
  }

  void fill_random(uint8_t* p, size_t n) {
    for (size_t k = 0; k < n; k += 8) {
      const uint64_t r = next_random();
      std::memcpy(p + k, &r, std::min<size_t>(8, n - k));
    }
  }

  uint64_t state_;
};

constexpr uint64_t seed = 0x9E3779B97F4A7C15u;

int generate(const char* name, uint64_t size) {
  FILE* f = std::fopen(name, "wb");
  if (f == nullptr) return std::perror(name), 1;
  mixed_data data(seed);
  std::vector<uint8_t> block(4 << 20);
  for (uint64_t done = 0; done < size;) {
    const size_t n = data.next_block(block, size - done);
    if (std::fwrite(block.data(), 1, n, f) != n) return std::perror(name), 1;
    done += n;
  }
  if (std::fclose(f) != 0) return std::perror(name), 1;
  return 0;
}

// Mixed data of the given size through an encoder in pieces of 64 KiB, and
// its stream, piece by piece as it comes, through a decoder, all in memory:
// the decoded bytes are compared with the same data made again.
template <class Encoder, class Decoder>
int stream(const char* name, uint64_t size) {
  constexpr size_t piece = 64 * 1024;
  Encoder e;
  Decoder d;
  mixed_data data(seed), expected(seed);
  std::vector<uint8_t> block(4 << 20), check(4 << 20);
  std::vector<uint8_t> encoded(piece), decoded(piece);
  size_t check_size = 0, check_at = 0;
  uint64_t stream_bytes = 0, compared = 0, expected_made = 0;
  bool same = true;
  // Compares decoded bytes with the data made again.
  auto compare = [&](const uint8_t* p, size_t n) {
    while (n != 0) {
      if (check_at == check_size) {
        check_size = expected.next_block(check, size - expected_made);
        expected_made += check_size;
        check_at = 0;
      }
      const size_t k = std::min(n, check_size - check_at);
      same = same && std::memcmp(p, check.data() + check_at, k) == 0;
      check_at += k;
      p += k;
      n -= k;
      compared += k;
    }
  };
  // Decodes a piece of the stream.
  auto decode = [&](const uint8_t* p, size_t n, bool last) {
    stream_bytes += n;
    tolvarine_input in = {p, n, 0};
    int64_t r;
    bool filled;
    do {  // while output waits for room
      tolvarine_output out = {decoded.data(), decoded.size(), 0};
      r = last ? d.finish(out) : d.decompress(out, in);
      compare(decoded.data(), out.pos);
      filled = out.pos == out.size;
    } while (r > 0 && filled);
    return r >= 0;
  };
  bool fine = true;
  // Feeds the encoder a piece, or with none, finishes it.
  auto encode = [&](const uint8_t* p, size_t n, bool last) {
    tolvarine_input in = {p, n, 0};
    int64_t waiting;
    do {
      tolvarine_output out = {encoded.data(), encoded.size(), 0};
      waiting = last ? e.finish(out) : e.compress(out, in);
      fine = decode(encoded.data(), out.pos, false) && waiting >= 0 && fine;
    } while (waiting > 0);
  };
  for (uint64_t done = 0; done < size;) {
    const size_t n = data.next_block(block, size - done);
    done += n;
    for (size_t at = 0; at < n; at += piece)
      encode(block.data() + at, std::min(piece, n - at), false);
  }
  encode(nullptr, 0, true);
  fine = decode(nullptr, 0, true) && fine;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const bool ok = fine && same && compared == size;
  std::printf("%s in pieces: %s, %llu bytes to %llu and back; peak resident memory: %ld MiB\n",
              name, ok ? "ok" : "FAILED", (unsigned long long)size,
              (unsigned long long)stream_bytes, usage.ru_maxrss / 1024);
  return ok ? 0 : 1;
}

int run(char** argv) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv);
    std::perror(argv[0]);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return std::perror("run"), 127;
  std::printf("peak resident memory: %ld MiB\n", usage.ru_maxrss / 1024);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "generate") == 0) {
    return generate(argv[2], std::strtoull(argv[3], nullptr, 10));
  }
  if (argc >= 3 && std::strcmp(argv[1], "run") == 0) return run(argv + 2);
  if (argc == 4 && std::strcmp(argv[1], "stream") == 0) {
    const uint64_t size = std::strtoull(argv[3], nullptr, 10);
    const std::string f = argv[2];
#define SOAK_STREAM(F, ID) \
  if (f == #F) return stream<tolvarine::F::encoder, tolvarine::F::decoder>("tolvarine-" #F, size);
    TOLVARINE_FORMATS(SOAK_STREAM)
#undef SOAK_STREAM
  }
  std::fprintf(stderr,
               "usage: soak_tool generate FILE BYTES | soak_tool run PROGRAM ARGS... | "
               "soak_tool stream FORMAT BYTES\n");
  return 2;
}
