// Keys of the encoders' indices: the n bytes at a position, compared exactly,
// and the hashes that pick where an index looks for them.
#pragma once

#include <cstdint>

#include "search/unaligned.h"

namespace tolvarine {

constexpr uint32_t no_position = 0xFFFFFFFFu;

// A position more than a window before every position of an input under
// 2 GiB, of one repeated byte: a table of empty slots is set with memset,
// which the C library does in the widest stores the processor has.
constexpr uint8_t far_before_byte = 0x80;
constexpr uint32_t far_before = 0x01010101u * far_before_byte;
// A position q under 2^31 is then 0u - far_before + q on, with no wrap.
static_assert(far_before >= 0x80000000u && 0u - far_before > 0x10000u,
              "every position under 2 GiB is more than any window past it");

// The multipliers of the index's hash, drawn afresh for every index. A fixed
// hash would let a crafted file put every key of the window into one chain
// and make each step walk all of them; drawn from a universal family, the
// hash spreads the keys of any file, however crafted, as well as chance does.
struct hash_keys {
  uint64_t a[4];
};

hash_keys random_hash_keys();

// Multiply-shift for keys of one word (a[0] is odd), pair-multiply-shift over
// 32-bit halves for 16-byte keys; the top bits of the result pick the slot.
template <uint32_t n>
uint64_t key_hash(const uint8_t* p, const hash_keys& k);

template <>
inline uint64_t key_hash<4>(const uint8_t* p, const hash_keys& k) {
  return uint64_t(load32(p)) * k.a[0];
}

template <>
inline uint64_t key_hash<8>(const uint8_t* p, const hash_keys& k) {
  return load64(p) * k.a[0];
}

template <>
inline uint64_t key_hash<16>(const uint8_t* p, const hash_keys& k) {
  const uint64_t lo = load64(p);
  const uint64_t hi = load64(p + 8);
  return (k.a[0] + (lo >> 32)) * (k.a[1] + uint32_t(lo)) +
         (k.a[2] + (hi >> 32)) * (k.a[3] + uint32_t(hi));
}

template <uint32_t n>
bool same_key(const uint8_t* a, const uint8_t* b);

template <>
inline bool same_key<4>(const uint8_t* a, const uint8_t* b) {
  return load32(a) == load32(b);
}

template <>
inline bool same_key<8>(const uint8_t* a, const uint8_t* b) {
  return load64(a) == load64(b);
}

template <>
inline bool same_key<16>(const uint8_t* a, const uint8_t* b) {
  return ((load64(a) ^ load64(b)) | (load64(a + 8) ^ load64(b + 8))) == 0;
}

constexpr uint32_t bits_above(uint32_t v) {
  uint32_t bits = 0;
  while ((1u << bits) <= v) bits++;
  return bits;
}

// The bits of the slots an index of up to 2^slot_bits slots over a window
// uses for an input of size bytes: a short input as many slots per position
// as a long one, so that starting costs time in proportion to the input,
// not to the table.
inline uint32_t slot_bits_for(uint32_t size, uint32_t window, uint32_t slot_bits) {
  const uint32_t positions = size < window ? size : window;
  const uint32_t fewer = bits_above(window) - bits_above(positions);
  return slot_bits > fewer + 6 ? slot_bits - fewer : (slot_bits < 6 ? slot_bits : 6);
}

}  // namespace tolvarine
