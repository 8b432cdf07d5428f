// The blocks' hash. Decoding a frame hashes every byte it writes, which at
// the decoders' speed costs more than a tenth of the time with SSE2; AVX2
// halves that. The library is built for plain x86-64, so the AVX2 path is
// compiled with a target attribute and taken where the processor has it,
// as xxHash's own dispatcher does.
#include "codec/block_hash.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOLVARINE_HASH_AVX2 1
#define XXH_DISPATCH_AVX2 1
#define XXH_TARGET_AVX2 __attribute__((target("avx2")))
#include <immintrin.h>  // the AVX2 intrinsics, which the attribute lets the code use
#endif
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tolvarine {

uint64_t block_hash_portable(const uint8_t* p, size_t n) { return XXH3_64bits(p, n); }

#if defined(TOLVARINE_HASH_AVX2)

namespace {

// XXH3_64bits past the short inputs, with the AVX2 rounds.
XXH_TARGET_AVX2 uint64_t long_hash_avx2(const uint8_t* p, size_t n) {
  return XXH3_hashLong_64b_internal(p, n, XXH3_kSecret, sizeof(XXH3_kSecret),
                                    XXH3_accumulate_512_avx2, XXH3_scrambleAcc_avx2);
}

const bool has_avx2 = __builtin_cpu_supports("avx2");

}  // namespace

uint64_t block_hash(const uint8_t* p, size_t n) {
  if (n > XXH3_MIDSIZE_MAX && has_avx2) return long_hash_avx2(p, n);
  return XXH3_64bits(p, n);
}

#else

uint64_t block_hash(const uint8_t* p, size_t n) { return XXH3_64bits(p, n); }

#endif

}  // namespace tolvarine
