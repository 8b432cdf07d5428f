#include "search/keys.h"

#include <time.h>

namespace tolvarine {

namespace {

// splitmix64: every output bit depends on every input bit.
uint64_t mix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

}  // namespace

// The clock in nanoseconds and the address of this frame, which address
// space randomisation moves from run to run: nothing a file can foresee.
// The streams never depend on the hash, only the time taken does. The C
// clock, since C programs link the library without the C++ runtime.
hash_keys random_hash_keys() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  uint64_t state = uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
  state ^= uint64_t(reinterpret_cast<uintptr_t>(&state)) << 20;
  hash_keys k;
  for (uint64_t& a : k.a) a = mix(state);
  k.a[0] |= 1;  // multiply-shift needs an odd multiplier
  return k;
}

}  // namespace tolvarine
