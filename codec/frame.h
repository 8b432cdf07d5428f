// The frame's layout: the bytes a frame is made of, and the helpers that
// write and read its fixed fields. Every number is little-endian.
//
//   header   magic C7 54 4C 56, version 1, format, flags, log2 of the block
//            size, the content size (8 bytes, with its flag), and the low
//            32 bits of XXH3-64 of the header's bytes before them
//   blocks   each a word, its stored size in the low 31 bits and the top bit
//            set where the block is stored as it is, then the block's bytes,
//            then, with its flag, the low 32 bits of XXH3-64 of the block's
//            content; every block but a frame's last holds a whole block of
//            content, and none is empty
//   end      a zero word, then, with its flag, the content checksum: XXH3-64
//            of the blocks' XXH3-64 values, 8 bytes each in order, so that
//            every thread hashes its own blocks
//
// A skippable frame is the magic C7 54 4C 53, a 4-byte size, and that many
// bytes that decode to nothing.
#pragma once

#include <cstdint>

namespace tolvarine {

constexpr uint8_t frame_magic[4] = {0xC7, 0x54, 0x4C, 0x56};
constexpr uint8_t skippable_magic[4] = {0xC7, 0x54, 0x4C, 0x53};
constexpr uint8_t frame_version = 1;

constexpr uint8_t has_content_size = 1;
constexpr uint8_t has_block_checksums = 2;
constexpr uint8_t has_content_checksum = 4;
constexpr uint8_t known_flags = 7;

constexpr uint32_t smallest_block_log = 16;
constexpr uint32_t largest_block_log = 26;
constexpr uint32_t default_block_log = 20;

constexpr uint32_t stored_block = 0x80000000u;
constexpr uint32_t end_mark = 0;

// Bytes of a header before the content size, and of its checksum.
constexpr uint32_t header_start = 8;
constexpr uint32_t header_check_size = 4;
constexpr uint32_t longest_header = header_start + 8 + header_check_size;
constexpr uint32_t skippable_header = 8;
constexpr uint32_t block_word_size = 4;
constexpr uint32_t block_check_size = 4;
constexpr uint32_t content_checksum_size = 8;

inline uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t get64(const uint8_t* p) { return get32(p) | uint64_t(get32(p + 4)) << 32; }
inline void put32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; k++) p[k] = uint8_t(v >> (8 * k));
}
inline void put64(uint8_t* p, uint64_t v) {
  put32(p, uint32_t(v));
  put32(p + 4, uint32_t(v >> 32));
}

// Bytes of a header with these flags.
inline uint32_t header_size(uint8_t flags) {
  return header_start + ((flags & has_content_size) ? 8 : 0) + header_check_size;
}

// Bytes a block takes in its frame beyond its stored bytes.
inline uint32_t block_overhead(uint8_t flags) {
  return block_word_size + ((flags & has_block_checksums) ? block_check_size : 0);
}

// Bytes of a frame's end.
inline uint32_t frame_end_size(uint8_t flags) {
  return block_word_size + ((flags & has_content_checksum) ? content_checksum_size : 0);
}

}  // namespace tolvarine
