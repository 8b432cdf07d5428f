// pair_skip_search against a plain leftmost search. The first byte picks the
// needle length (4 to 19), the next n bytes are the needle and the rest is
// the haystack, so the fuzzer can plant occurrences wherever it likes.
#include <cstdlib>
#include <cstring>

#include "search/pair_skip_search.h"
#include "tests/support/reference.h"

using namespace tolvarine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t n = min_needle_length + data[0] % (max_needle_length - min_needle_length + 1);
  if (size < 1 + n) return 0;
  // Copies of exactly the right size, so that ASan sees any read past them.
  uint8_t* needle = static_cast<uint8_t*>(std::malloc(n));
  const size_t h = size - 1 - n;
  uint8_t* haystack = static_cast<uint8_t*>(std::malloc(h + 1));
  if (needle == nullptr || haystack == nullptr) __builtin_trap();
  std::memcpy(needle, data + 1, n);
  std::memcpy(haystack, data + 1 + n, h);
  const uint8_t* got = pair_skip_search(haystack, needle, uint32_t(h), n);
  const uint8_t* want = reference::search(haystack, needle, uint32_t(h), n);
  if (got != want) __builtin_trap();
  std::free(needle);
  std::free(haystack);
  return 0;
}
