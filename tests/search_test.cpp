#include <gtest/gtest.h>

#include <cstring>

#include "search/pair_skip_search.h"
#include "tests/support/test_data.h"

namespace tolvarine {
namespace {

using test::bytes;

// Offset of the result, or -1 for none.
long search(const bytes& haystack, const bytes& needle) {
  const uint8_t* hit =
      pair_skip_search(haystack.data(), needle.data(), static_cast<uint32_t>(haystack.size()),
                       static_cast<uint32_t>(needle.size()));
  return hit == nullptr ? -1 : hit - haystack.data();
}

long plain_search(const bytes& haystack, const bytes& needle) {
  for (size_t i = 0; i + needle.size() <= haystack.size(); i++) {
    if (std::memcmp(haystack.data() + i, needle.data(), needle.size()) == 0) return long(i);
  }
  return -1;
}

struct search_case {
  const char* what;
  bytes haystack;
  bytes needle;
  long expected;
};

TEST(PairSkipSearch, Cases) {
  const bytes abcd = test::text("abcd");
  const search_case cases[] = {
      {"worked example", test::text("xxxxabcdxxxx"), abcd, 4},
      {"needle longer than haystack", test::text("abc"), abcd, -1},
      {"haystack exactly the needle", abcd, abcd, 0},
      {"haystack as long as the needle, differing", test::text("abce"), abcd, -1},
      {"occurrence at the last offset", test::text("xyzwvabcd"), abcd, 5},
      {"occurrence running past the end", test::text("xyzwvabc"), abcd, -1},
      {"leftmost of several", test::text("abcdabcdabcd"), abcd, 0},
      {"leftmost of several, not at 0", test::text("zabcdabcd"), abcd, 1},
      {"one repeated byte", test::cat({test::text("\1\1\1"), bytes(2, 0), bytes{1}, bytes(8, 0)}),
       bytes(8, 0), 6},
      {"all groups but one agree", test::text("ABCDxFGHABCDEFGH"), test::text("ABCDEFGH"), 8},
      {"first four differ only", test::text("XBCDEFGHABCDEFGH"), test::text("ABCDEFGH"), 8},
      {"n=5, last byte differs", test::text("abcdfabcde"), test::text("abcde"), 5},
      {"n=6, middle byte differs", test::text("abXdefabcdef"), test::text("abcdef"), 6},
      {"n=7, overlapping group differs", test::text("abcdXfgabcdefg"), test::text("abcdefg"), 7},
      {"n=19", test::cat({test::text("0123456789abcdefgh"), test::text("0123456789abcdefghi")}),
       test::text("0123456789abcdefghi"), 18},
  };
  for (const search_case& c : cases) {
    EXPECT_EQ(search(c.haystack, c.needle), c.expected) << c.what;
  }
}

// The skips must never pass an occurrence: compare with a byte-by-byte search
// on small alphabets, where candidates that pass both pair tests are common.
TEST(PairSkipSearch, AgreesWithPlainSearch) {
  std::mt19937 rng(20261220);
  for (uint32_t n = min_needle_length; n <= max_needle_length; n++) {
    for (int round = 0; round < 400; round++) {
      const uint32_t alphabet = 2 + rng() % 4;
      const size_t h = rng() % 300;
      bytes haystack(h);
      for (uint8_t& c : haystack) c = static_cast<uint8_t>('a' + rng() % alphabet);
      bytes needle(n);
      for (uint8_t& c : needle) c = static_cast<uint8_t>('a' + rng() % alphabet);
      // Plant the needle at 0, at h - n, or so that it runs one byte past the end.
      if (h >= n) {
        switch (round % 4) {
          case 0: std::memcpy(haystack.data(), needle.data(), n); break;
          case 1: std::memcpy(haystack.data() + h - n, needle.data(), n); break;
          case 2: std::memcpy(haystack.data() + h - n + 1, needle.data(), n - 1); break;
          default: break;
        }
      }
      ASSERT_EQ(search(haystack, needle), plain_search(haystack, needle))
          << "n=" << n << " h=" << h << " round=" << round;
    }
  }
}

// Only the haystack's bytes may be read: a needle planted so that it would
// match one byte past the end must not be found.
TEST(PairSkipSearch, NeverLooksPastTheHaystack) {
  const bytes data = test::text("....abcdefgh");
  const bytes needle = test::text("abcdefgh");
  for (uint32_t h = 0; h < data.size(); h++) {
    EXPECT_EQ(pair_skip_search(data.data(), needle.data(), h, 8), nullptr) << h;
  }
  EXPECT_EQ(pair_skip_search(data.data(), needle.data(), 12, 8), data.data() + 4);
}

}  // namespace
}  // namespace tolvarine
