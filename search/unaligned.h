// Unaligned loads and stores through memcpy: compilers turn them into single
// moves, and they stay defined at any alignment. The search and the codecs
// both read bytes this way. load32, load64 and their stores keep the host's
// byte order, which is right only where order cannot show: comparing keys,
// hashing them with a random hash whose slots change nothing written, and
// moving bytes from one place to another. Whatever a stream's bytes mean,
// and a fixed hash that picks what is written, go through the le loads.
#pragma once

#include <cstdint>
#include <cstring>

namespace tolvarine {

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
inline void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// The same loads in little-endian order whatever the host's: for a fixed
// hash whose slots change what an encoder finds, and so its stream, which
// must be the same bytes on every machine.
inline uint32_t load32le(const uint8_t* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap32(load32(p));
#else
  return load32(p);
#endif
}

inline uint64_t load64le(const uint8_t* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap64(load64(p));
#else
  return load64(p);
#endif
}

// 16-bit little-endian value at p, whatever the host's byte order.
inline uint32_t load16le(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8); }

}  // namespace tolvarine
