// The encoders' indices against the reference search that they replace: for
// every input the greedy loop must write the same stream through either
// finder, whatever the hash, including one that sends every key to the same
// chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/formats.h"
#include "codec/greedy.h"
#include "tests/support/test_data.h"
#include "tolvarine.h"

namespace tolvarine {
namespace {

using test::bytes;
using test::cat;

// Keys of zero make every 4- and 8-byte key hash to slot 0 of a chain index,
// so that one chain holds every position: the base and seven-bit formats'
// keys, and the short keys of the plus-plus format, whose index is swept.
template <class Format>
struct colliding_finder : indexed_finder<Format> {
  using state = typename Format::index;
  static void start(state& x, const uint8_t* in, uint32_t size) {
    Format::start_index(x, in, size, hash_keys{});
  }
};

template <class Format, class Finder>
bytes compress_with(const bytes& input) {
  bytes out(compress_bound(input.size()));
  out.resize(greedy_compress<Format, Finder>(input.data(), uint32_t(input.size()), out.data()));
  return out;
}

struct named_input {
  std::string what;
  bytes data;
};

// period copies of a random block of the given length.
bytes periodic(size_t n, size_t period, uint32_t seed) {
  const bytes block = test::random_bytes(period, seed);
  bytes b(n);
  for (size_t k = 0; k < n; k++) b[k] = block[k % period];
  return b;
}

// A random block and copies of it at distances around the window sizes, with
// a byte changed here and there, so that keys keep entering and leaving.
bytes echoes(uint32_t seed) {
  const bytes block = test::random_bytes(3000, seed);
  bytes b = test::random_bytes(1000, seed + 1);
  for (size_t gap : {16391 - 3000, 16387 - 3000, 135, 16392 - 3000, 1, 16388 - 3000}) {
    const bytes filler = test::words(gap, seed + uint32_t(gap));
    b.insert(b.end(), filler.begin(), filler.end());
    b.insert(b.end(), block.begin(), block.end());
    b[b.size() - 1500] ^= 0x5A;
  }
  return b;
}

std::vector<named_input> inputs(bool small) {
  const size_t n = small ? 20000 : 70000;  // 70,000 wraps the ring twice
  return {
      {"empty", {}},
      {"one byte", {0x41}},
      {"zeros", test::repeat(n, 0)},
      {"period 2", periodic(n, 2, 1)},
      {"period 4", periodic(n, 4, 2)},
      {"period 16", periodic(n, 16, 3)},
      {"period 135", periodic(n, 135, 4)},
      {"period 16391", periodic(2 * 16391 + 40, 16391, 5)},
      {"random", test::random_bytes(n, 6)},
      {"text", test::words(n, 7)},
      {"no repeated 4 bytes", test::unique_grams(n / 2, 8)},
      {"echoes", echoes(9)},
      {"text, random, text",
       cat({test::words(n / 3, 10), test::random_bytes(n / 3, 11), test::words(n / 3, 12)})},
  };
}

template <class Format>
void check_index(const char* name, bool colliding) {
  for (const named_input& in : inputs(colliding)) {
    const bytes reference = compress_with<Format, reference_finder<Format>>(in.data);
    const bytes indexed = colliding ? compress_with<Format, colliding_finder<Format>>(in.data)
                                    : compress_with<Format, indexed_finder<Format>>(in.data);
    EXPECT_TRUE(indexed == reference) << name << ": " << in.what;
  }
}

class WindowIndex : public ::testing::Test {
 protected:
};

TEST_F(WindowIndex, SameStreamsAsTheReferenceSearch) {
#define CHECK_INDEX(F, ID) check_index<F::format>(#F, false);
  TOLVARINE_FORMATS(CHECK_INDEX)
#undef CHECK_INDEX
}

TEST_F(WindowIndex, SameStreamsWhenEveryKeyCollides) {
#define CHECK_INDEX(F, ID) check_index<F::format>(#F, true);
  TOLVARINE_FORMATS(CHECK_INDEX)
#undef CHECK_INDEX
}

}  // namespace
}  // namespace tolvarine
