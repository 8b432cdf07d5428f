// The window index against the search afresh: arbitrary input goes through
// the greedy loop with a finder that asks both at every probe and stops at
// the first answer that differs. The first byte picks the hash: drawn at
// random, or keys of zero, which send every 4- and 8-byte key to one chain.
#include <cstdio>
#include <cstdlib>

#include "codec/format_b.h"
#include "codec/format_pp.h"
#include "codec/format_pp7.h"
#include "codec/greedy.h"
#include "target.h"

using namespace tolvarine;

namespace {

using format = fuzz::format::format;

bool colliding = false;

struct both_finders {
  using state = format::index;
  static void start(state& x, const uint8_t* in, uint32_t size) {
    format::start_index(x, in, size, colliding ? hash_keys{} : random_hash_keys());
  }
  static match find(state& x, const uint8_t* in, uint32_t size, uint32_t i, uint32_t s) {
    const match want = format::find_match_afresh(in, size, i, s);
    if (!(format::find_match_indexed(x, in, size, i, s) == want)) {
      fuzz::fail("the index and the search afresh differ");
    }
    return want;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The encoder prints its progress lines on stdout.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > decoded_capacity) return 0;
  colliding = (data[0] & 1) != 0;
  const uint8_t* in = data + 1;
  const uint32_t n = uint32_t(size - 1);
  uint8_t* stream = static_cast<uint8_t*>(std::malloc(compress_bound(n)));
  if (stream == nullptr) fuzz::fail("allocation");
  greedy_compress<format, both_finders>(in, n, stream);
  std::free(stream);
  return 0;
}
