// Unaligned loads and stores through memcpy: compilers turn them into single
// moves, and they stay defined at any alignment.
#pragma once

#include <cstdint>
#include <cstring>

namespace tolvarine {

inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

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

// One 16-byte move: all of the source is read before any byte is written.
inline void copy16(uint8_t* dst, const uint8_t* src) {
  uint8_t block[16];
  std::memcpy(block, src, 16);
  std::memcpy(dst, block, 16);
}

// Copies n bytes as 16-byte blocks, so it reads and writes up to 15 bytes
// past n; callers keep that much room behind both buffers.
inline void copy_blocks(uint8_t* dst, const uint8_t* src, uint32_t n) {
  for (uint32_t k = 0; k < n; k += 16) copy16(dst + k, src + k);
}

// 16-bit little-endian value at p, whatever the host's byte order.
inline uint32_t load16le(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8); }

}  // namespace tolvarine
