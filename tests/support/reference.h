// Plain decoders, one token at a time with every check spelled out, a plain
// leftmost search, and every key's positions in order: the fuzz targets
// compare the real code with these.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/core.h"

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

// A stream's tokens as what they decode to, for comparing two parses: a
// match's length, or a run of literals as minus its length. The stream is
// one the encoder wrote.
inline std::vector<int32_t> token_shapes(format f, const uint8_t* s, size_t n) {
  std::vector<int32_t> shapes;
  for (size_t i = 0; i < n;) {
    const uint32_t t = s[i];
    const bool match = f == format::b ? (t & 0x80) != 0 : (t & 1) != 0;
    if (match) {
      shapes.push_back(f == format::pp ? ((t & 2) ? 4 : 16) : 8);
      i += f == format::pp7 ? 1 : 2;
    } else {
      const uint32_t run = f == format::b ? t : t >> 1;
      shapes.push_back(-int32_t(run));
      i += 1 + run;
    }
  }
  return shapes;
}

inline const uint8_t* search(const uint8_t* haystack, const uint8_t* needle, uint32_t h,
                             uint32_t n) {
  for (uint32_t i = 0; i + n <= h; i++) {
    if (std::memcmp(haystack + i, needle, n) == 0) return haystack + i;
  }
  return nullptr;
}

// Every position of every n-byte key of an input, grouped by key and in
// order within each group, so that the oldest occurrence of a key in any
// window is one binary search away. Keys are told apart by their bytes; a
// hash only places them in the table that finds each one's group. One
// object serves input after input, keeping its room.
class occurrences {
 public:
  explicit occurrences(uint32_t n) : n_(n) {}

  void index(const uint8_t* in, uint32_t size) {
    size_ = size;
    const uint32_t count = size >= n_ ? size - n_ + 1 : 0;
    uint32_t slots = 2;
    while (slots < 2 * count) slots *= 2;
    first_.assign(slots, none);  // a key's first position
    number_.resize(slots);       // and its group
    sizes_.clear();
    group_.resize(count);
    for (uint32_t p = 0; p < count; p++) {
      uint32_t h = hash(in + p) & (slots - 1);
      while (first_[h] != none && !std::equal(in + p, in + p + n_, in + first_[h])) {
        h = (h + 1) & (slots - 1);
      }
      if (first_[h] == none) {
        first_[h] = p;
        number_[h] = uint32_t(sizes_.size());
        sizes_.push_back(0);
      }
      group_[p] = number_[h];
      sizes_[number_[h]]++;
    }
    start_.assign(sizes_.size() + 1, 0);
    for (size_t g = 0; g < sizes_.size(); g++) start_[g + 1] = start_[g] + sizes_[g];
    filled_.assign(start_.begin(), start_.end() - 1);
    positions_.resize(count);
    for (uint32_t p = 0; p < count; p++) positions_[filled_[group_[p]]++] = p;
  }

  uint32_t needle_length() const { return n_; }

  // The smallest p with s <= p and p + n <= i whose n bytes equal those at
  // i, or none: the leftmost occurrence lying wholly in the window [s, i).
  bool leftmost(uint32_t i, uint32_t s, uint32_t& p) const {
    if (size_ < n_ || i > size_ - n_) return false;
    const uint32_t g = group_[i];
    const auto end = positions_.begin() + start_[g + 1];
    const auto at = std::lower_bound(positions_.begin() + start_[g], end, s);
    if (at == end || uint64_t(*at) + n_ > i) return false;
    p = *at;
    return true;
  }

 private:
  static constexpr uint32_t none = 0xFFFFFFFFu;

  uint32_t hash(const uint8_t* key) const {
    uint32_t h = 2166136261u;
    for (uint32_t k = 0; k < n_; k++) h = (h ^ key[k]) * 16777619u;
    return h;
  }

  uint32_t n_;
  uint32_t size_ = 0;
  std::vector<uint32_t> group_;                            // each position's group
  std::vector<uint32_t> start_;                            // where each group starts in positions_
  std::vector<uint32_t> positions_;                        // the groups, each in order
  std::vector<uint32_t> first_, number_, sizes_, filled_;  // room for index()
};

}  // namespace tolvarine::reference
