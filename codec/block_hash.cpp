// The blocks' hash. Decoding a frame hashes every byte it writes, which at
// the decoders' speed costs more than a tenth of the time with SSE2; AVX2
// halves that, and AVX-512, where the processor has it, takes a little more
// off. The library is built for plain x86-64, so these paths are compiled
// with target attributes and taken where the processor has them, as
// xxHash's own dispatcher does: the same hash on every path.
#include "codec/block_hash.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOLVARINE_HASH_AVX2 1
#define XXH_DISPATCH_AVX2 1
#define XXH_DISPATCH_AVX512 1
#define XXH_TARGET_AVX2 __attribute__((target("avx2")))
#define XXH_TARGET_AVX512 __attribute__((target("avx512f")))
#define XXH_ACC_ALIGN 64  // the accumulators as AVX-512 loads them, as xxHash's dispatcher has them
#include <immintrin.h>    // the intrinsics, which the attributes let the code use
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

// And with the AVX-512 rounds. GCC 12 warns, falsely, of the undefined
// vectors its own AVX-512 intrinsics start from.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
XXH_TARGET_AVX512 uint64_t long_hash_avx512(const uint8_t* p, size_t n) {
  return XXH3_hashLong_64b_internal(p, n, XXH3_kSecret, sizeof(XXH3_kSecret),
                                    XXH3_accumulate_512_avx512, XXH3_scrambleAcc_avx512);
}
#pragma GCC diagnostic pop

using long_hash_fn = uint64_t (*)(const uint8_t*, size_t);

long_hash_fn chosen_long_hash() {
  if (__builtin_cpu_supports("avx512f")) return long_hash_avx512;
  if (__builtin_cpu_supports("avx2")) return long_hash_avx2;
  return nullptr;
}

const long_hash_fn long_hash = chosen_long_hash();

}  // namespace

uint64_t block_hash(const uint8_t* p, size_t n) {
  if (n > XXH3_MIDSIZE_MAX && long_hash != nullptr) return long_hash(p, n);
  return XXH3_64bits(p, n);
}

#else

uint64_t block_hash(const uint8_t* p, size_t n) { return XXH3_64bits(p, n); }

#endif

}  // namespace tolvarine
