// Plain decoders, one token at a time with every check spelled out, and a
// plain leftmost search: the fuzz targets compare the real code with these.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "tolvarine.h"

namespace tolvarine::reference {

struct decoded {
  bool malformed;
  uint32_t bad_at;
  std::vector<uint8_t> output;
};

enum class format { b, pp, pp7 };

// Decodes into at most capacity bytes; a token that would go past them is
// bad, as any other is.
inline decoded decode(format f, const uint8_t* in, uint32_t size,
                      uint32_t capacity = decoded_capacity) {
  decoded r{false, 0, {}};
  uint32_t i = 0;
  auto fail = [&] {
    r.malformed = true;
    r.bad_at = i;
    return r;
  };
  while (i < size) {
    const uint32_t b0 = in[i];
    bool match = false;
    uint32_t token = 1, length = 0, distance = 0;
    switch (f) {
      case format::b:
        match = b0 & 0x80;
        if (match) {
          if (i + 2 > size) return fail();
          token = 2, length = 8, distance = (((b0 & 0x3F) << 8) | in[i + 1]) + 8;
        } else {
          token = 1 + b0, length = b0;
        }
        break;
      case format::pp:
        match = b0 & 1;
        if (match) {
          if (i + 2 > size) return fail();
          const uint32_t w = b0 | (uint32_t(in[i + 1]) << 8);
          token = 2, length = (w & 2) ? 4 : 16, distance = (w >> 2) + 4;
          if (distance < length) return fail();
        } else {
          token = 1 + (b0 >> 1), length = b0 >> 1;
        }
        break;
      case format::pp7:
        match = b0 & 1;
        if (match) {
          token = 1, length = 8, distance = (b0 >> 1) + 8;
        } else {
          token = 1 + (b0 >> 1), length = b0 >> 1;
        }
        break;
    }
    if (uint64_t(i) + token > size) return fail();
    if (r.output.size() + length > capacity) return fail();
    if (match) {
      if (distance > r.output.size()) return fail();
      for (uint32_t k = 0; k < length; k++)
        r.output.push_back(r.output[r.output.size() - distance]);
    } else {
      r.output.insert(r.output.end(), in + i + 1, in + i + 1 + length);
    }
    i += token;
  }
  return r;
}

inline const uint8_t* search(const uint8_t* haystack, const uint8_t* needle, uint32_t h,
                             uint32_t n) {
  for (uint32_t i = 0; i + n <= h; i++) {
    if (std::memcmp(haystack + i, needle, n) == 0) return haystack + i;
  }
  return nullptr;
}

}  // namespace tolvarine::reference
