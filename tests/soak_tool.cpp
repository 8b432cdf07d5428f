// Helpers of tests/soak, which runs the programs at the full size the
// formats allow.
//   soak_tool generate FILE BYTES   writes BYTES of mixed data: stretches of
//                                   text-like words, of short and long
//                                   repeats, and of random bytes
//   soak_tool run PROGRAM ARGS...   runs it, prints its peak resident memory
//                                   and ends with its status
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint64_t state = 0x9E3779B97F4A7C15u;

uint64_t next_random() {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

const char* const words[] = {"the ",   "of ",      "and ",    "window ", "match ",   "stream ",
                             "token ", "literal ", "run ",    "byte ",   "decoder ", "greedy ",
                             "file ",  "folder ",  "signal ", "memory ", "\n",       ", "};

void fill_text(uint8_t* p, size_t n) {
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

int generate(const char* name, uint64_t size) {
  FILE* f = std::fopen(name, "wb");
  if (f == nullptr) return std::perror(name), 1;
  std::vector<uint8_t> block(4 << 20);
  for (uint64_t done = 0; done < size;) {
    const size_t n = size_t(
        std::min<uint64_t>(64 * 1024 + next_random() % (block.size() - 64 * 1024), size - done));
    switch (next_random() % 3) {
      case 0: fill_text(block.data(), n); break;
      case 1: fill_repeats(block.data(), n); break;
      default: fill_random(block.data(), n); break;
    }
    if (std::fwrite(block.data(), 1, n, f) != n) return std::perror(name), 1;
    done += n;
  }
  if (std::fclose(f) != 0) return std::perror(name), 1;
  return 0;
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
  std::fprintf(stderr, "usage: soak_tool generate FILE BYTES | soak_tool run PROGRAM ARGS...\n");
  return 2;
}
