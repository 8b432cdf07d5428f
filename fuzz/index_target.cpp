// The window index against an oracle that is plainly exact: every key's
// positions in order, and the leftmost one in the window found by binary
// search. Arbitrary input goes through the greedy loop with a finder that
// asks the index and the oracle at every probe, and the reference search too
// over a short slice of the input, and stops at the first answer that
// differs. The first byte picks the hash and where the slice starts; the
// rest is the input. Its two low bits pick:
//   0, 1  keys drawn at random;
//   2     keys that send every 4- and 8-byte key to the chain of its first
//         two bytes, so that chains mix keys that share them;
//   3     keys of zero, which send every 4- and 8-byte key to one chain: a
//         probe walks it to its own key, so the input is cut short.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codec/greedy.h"
#include "fuzz/target.h"

using namespace tolvarine;

namespace {

using format = fuzz::format::format;

// Probes checked against the reference search, which scans the window at each.
constexpr uint32_t slice_length = 48;

// Inputs whose keys all share one chain are cut to this, which keeps the
// walks' cost, quadratic in the input, to a few milliseconds.
constexpr uint32_t one_chain_length = format::window_size < 4096 ? 4096 : 1024;

hash_keys keys;
uint32_t slice_start = 0;
// In the order the format tries its needle lengths.
std::vector<reference::occurrences> oracles =
    fuzz::reference_format == reference::format::pp
        ? std::vector<reference::occurrences>{reference::occurrences(pp::long_length),
                                              reference::occurrences(pp::short_length)}
        : std::vector<reference::occurrences>{reference::occurrences(8)};

match oracle_match(uint32_t i, uint32_t s) {
  for (const reference::occurrences& o : oracles) {
    uint32_t p;
    if (o.leftmost(i, s, p)) return match{o.needle_length(), i - p};
  }
  return no_match;
}

struct checked_finders {
  using state = format::index;
  static void start(state& x, const uint8_t* in, uint32_t size) {
    format::start_index(x, in, size, keys);
  }
  static match find(state& x, const uint8_t* in, uint32_t size, uint32_t i, uint32_t s) {
    const match want = oracle_match(i, s);
    if (!(format::find_match_indexed(x, in, size, i, s) == want)) {
      fuzz::fail("the index and the oracle differ");
    }
    if (i - slice_start < slice_length && !(format::find_match_reference(in, size, i, s) == want)) {
      fuzz::fail("the reference search and the oracle differ");
    }
    return want;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > decoded_capacity) return 0;
  const uint8_t* in = data + 1;
  uint32_t n = uint32_t(size - 1);
  switch (data[0] & 3) {
    case 2:
      // The product's top bits are the key's first two bytes.
      keys = hash_keys{{uint64_t(1) << 48, uint64_t(1) << 48, uint64_t(1) << 48, 1}};
      break;
    case 3:
      keys = hash_keys{};
      if (n > one_chain_length) n = one_chain_length;
      break;
    default: keys = random_hash_keys();
  }
  slice_start = uint32_t(uint64_t(data[0] >> 2) * n / 64);
  for (reference::occurrences& o : oracles) o.index(in, n);
  uint8_t* stream = static_cast<uint8_t*>(std::malloc(compress_bound(n)));
  if (stream == nullptr) fuzz::fail("allocation");
  greedy_compress<format, checked_finders>(in, n, stream);
  std::free(stream);
  return 0;
}
