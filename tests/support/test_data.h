// Byte-string helpers for the tests: tables of input and expected stream
// bytes are written with these.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace tolvarine::test {

using bytes = std::vector<uint8_t>;

inline bytes repeat(size_t n, uint8_t value) { return bytes(n, value); }

// first, first + 1, ... for n bytes.
inline bytes counting(size_t n, uint8_t first = 0) {
  bytes b(n);
  for (size_t k = 0; k < n; k++) b[k] = static_cast<uint8_t>(first + k);
  return b;
}

inline bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

inline bytes cat(std::initializer_list<bytes> parts) {
  bytes b;
  for (const bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

inline bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  bytes b(n);
  for (uint8_t& c : b) c = static_cast<uint8_t>(rng());
  return b;
}

// n bytes in which no 4-byte string occurs twice, so that no format can find
// a match inside them.
inline bytes unique_grams(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::unordered_set<uint32_t> seen;
  bytes b;
  while (b.size() < n) {
    const uint8_t c = static_cast<uint8_t>(rng());
    if (b.size() >= 3) {
      const size_t k = b.size();
      const uint32_t gram = b[k - 3] | (b[k - 2] << 8) | (b[k - 1] << 16) | (uint32_t(c) << 24);
      if (!seen.insert(gram).second) continue;
    }
    b.push_back(c);
  }
  return b;
}

// Text-like data: words from a small vocabulary, with the repeats real text has.
inline bytes words(size_t n, uint32_t seed) {
  static const char* const vocabulary[] = {
      "the ",    "of ", "and ",       "compression ", "window ", "token ", "stream, ", "literal ",
      "match. ", "\n",  "Tolvarine ", "greedy ",      "a ",      "byte ",  "run "};
  std::mt19937 rng(seed);
  bytes b;
  while (b.size() < n) {
    const std::string w = vocabulary[rng() % (sizeof vocabulary / sizeof *vocabulary)];
    b.insert(b.end(), w.begin(), w.end());
  }
  b.resize(n);
  return b;
}

}  // namespace tolvarine::test
