// The listing of frames (tolvarine_frame_list), as the command gives it. The input's first byte is
// unused, the next 8 pick how the reader cuts the bytes, and the rest is frames, as the frame
// decoding target has them, so that the two share seeds. However the bytes are cut, the walk must
// give the same listing or the same error; where the frames decode, it must list them whole, with
// the decoded length.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz/cutter.h"
#include "tests/support/frame_options.h"
#include "tolvarine.h"

namespace {

using tolvarine::fuzz::cutter;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  __builtin_trap();
}

struct source {
  const uint8_t* data;
  size_t size;
  size_t at;
  cutter* cut;  // null: as much as is asked for
};

int64_t read_cut(void* s, void* data, size_t size) {
  auto* src = static_cast<source*>(s);
  size_t n = src->size - src->at;
  if (n > size) n = size;
  if (src->cut != nullptr) {
    const size_t piece = src->cut->piece();
    if (n > piece) n = piece;
  }
  if (n > 0) std::memcpy(data, src->data + src->at, n);
  src->at += n;
  return int64_t(n);
}

bool same(const tolvarine_frame_listing& a, const tolvarine_frame_listing& b) {
  return a.frames == b.frames && a.skippable == b.skippable && a.compressed == b.compressed &&
         a.content == b.content && a.format == b.format && a.block_log == b.block_log &&
         a.content_checksum == b.content_checksum && a.block_checksums == b.block_checksums;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  uint64_t seed = 0;
  std::memcpy(&seed, data + 1, 8);
  const uint8_t* frames = data + 9;
  const size_t n = size - 9;

  source whole{frames, n, 0, nullptr};
  tolvarine_frame_listing a = TOLVARINE_FRAME_LISTING_INIT;
  const int64_t ea = tolvarine_frame_list(read_cut, &whole, &a);
  cutter cut(seed, 16, 16);
  source pieces{frames, n, 0, &cut};
  tolvarine_frame_listing b = TOLVARINE_FRAME_LISTING_INIT;
  const int64_t eb = tolvarine_frame_list(read_cut, &pieces, &b);
  if (ea != eb || (ea == 0 && !same(a, b))) fail("the listing depends on how the bytes are cut");

  // Frames that decode are listed whole, with their decoded length.
  const int64_t sized = tolvarine_frame_decoded_size(frames, n);
  if (tolvarine_is_error(sized) || sized > (int64_t(1) << 24)) return 0;
  std::vector<uint8_t> out(size_t(sized) + 1);
  const int64_t got =
      tolvarine_frame_decompress(frames, n, out.data(), out.size(), with_threads(1));
  if (tolvarine_is_error(got)) return 0;
  if (ea != 0) fail("frames that decode are not listed");
  if (a.content != uint64_t(got) || a.compressed != n)
    fail("the listing's sizes are not the frames'");
  return 0;
}
