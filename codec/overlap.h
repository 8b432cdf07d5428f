// Whether two byte ranges given by the caller share a byte. The calls refuse
// input and output that overlap: the decoders would read what they just
// wrote, and the encoders could run for ever on input they rewrite.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tolvarine.h"

namespace tolvarine {

// Compared as addresses, which need not belong to one object.
inline bool overlap(const void* a, size_t a_size, const void* b, size_t b_size) {
  if (a_size == 0 || b_size == 0) return false;
  const uintptr_t x = reinterpret_cast<uintptr_t>(a);
  const uintptr_t y = reinterpret_cast<uintptr_t>(b);
  return x >= y ? x - y < b_size : y - x < a_size;
}

// Whether the caller's pieces of the calls in pieces may be used: positions
// within their sizes, a pointer wherever there is a size, and input and
// output apart. The input is null for the finishing calls.
inline bool good_pieces(const tolvarine_output* out, const tolvarine_input* in) {
  if (out == nullptr || out->pos > out->size || (out->dst == nullptr && out->size != 0)) {
    return false;
  }
  if (in == nullptr) return true;
  return in->pos <= in->size && (in->src != nullptr || in->size == 0) &&
         !overlap(in->src, in->size, out->dst, out->size);
}

}  // namespace tolvarine
