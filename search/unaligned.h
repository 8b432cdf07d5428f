// Unaligned loads and stores through memcpy: compilers turn them into single
// moves, and they stay defined at any alignment. The search and the codecs
// both read bytes this way. load32, load64 and their stores keep the host's
// byte order, which is right only where order cannot show: comparing keys,
// hashing them (the hash is random anyway), and moving bytes from one place
// to another. Whatever a stream's bytes mean goes through load16le.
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

// 16-bit little-endian value at p, whatever the host's byte order.
inline uint32_t load16le(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8); }

}  // namespace tolvarine
