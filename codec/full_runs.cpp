#include "codec/full_runs.h"

#if defined(TOLVARINE_HAVE_AVX2_RUNS)
#include <immintrin.h>
#endif

#include "codec/block_copies.h"

namespace tolvarine {

namespace {

using block_copy = void (*)(uint8_t* dst, const uint8_t* src);

// The positions are local copies: stores through out may alias anything a
// reference points at and would make the loop reload them after each one.
// The block copy comes as an argument so that the loop is compiled with the
// target of the function it is inlined into, where the call becomes direct.
__attribute__((always_inline)) inline position copy_chain(const uint8_t* in, uint32_t size,
                                                          uint8_t* out, uint32_t capacity,
                                                          position at, block_copy copy,
                                                          uint32_t width) {
  const uint8_t header = in[at.i];
  uint32_t i = at.i;
  uint32_t o = at.o;
  do {
    // The last block ends with the run, over the one before it, so that
    // nothing is written past the chain.
    for (uint32_t k = 0; k + width < longest_literal_run; k += width) {
      copy(out + o + k, in + i + 1 + k);
    }
    copy(out + o + longest_literal_run - width, in + i + 1 + longest_literal_run - width);
    o += longest_literal_run;
    i += 1 + longest_literal_run;
  } while (in[i] == header && size - i >= 2 * fast_room && capacity - o >= 2 * fast_room);
  return {i, o};
}

}  // namespace

position copy_full_runs_16(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                           position at) {
  return copy_chain(in, size, out, capacity, at, copy16, 16);
}

#if defined(TOLVARINE_HAVE_AVX2_RUNS)

bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

namespace {

// An intrinsic, since GCC's default tuning copies 32 bytes given to memcpy as
// two 16-byte moves even where AVX2 is allowed.
__attribute__((target("avx2"), always_inline)) inline void copy32(uint8_t* dst,
                                                                  const uint8_t* src) {
  const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), block);
}

}  // namespace

__attribute__((target("avx2"))) position copy_full_runs_32(const uint8_t* in, uint32_t size,
                                                           uint8_t* out, uint32_t capacity,
                                                           position at) {
  return copy_chain(in, size, out, capacity, at, copy32, 32);
}

namespace {

// Chosen when the program or library is loaded: a function-local static would
// need the C++ runtime's guard, which C programs linking the static library
// do not bring.
const auto chosen_copy = cpu_has_avx2() ? copy_full_runs_32 : copy_full_runs_16;

}  // namespace

position copy_full_runs(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                        position at) {
  return chosen_copy(in, size, out, capacity, at);
}

#else

position copy_full_runs(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                        position at) {
  return copy_full_runs_16(in, size, out, capacity, at);
}

#endif

}  // namespace tolvarine
