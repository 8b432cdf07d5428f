// Frames walked block word by block word; see frame_list.h.
#include "driver/frame_list.h"

#include <cstring>
#include <vector>

#include "codec/core.h"
#include "codec/frame.h"
#include "tolvarine.h"

namespace tolvarine {

namespace {

// Each piece read takes at least this much more than was asked for.
constexpr size_t read_ahead = size_t(96) << 10;

// Reads a file's frames in turn, block word by block word: each block but a
// frame's last holds a whole block, and the last's content is counted from
// its tokens. Memory: one block.
struct reader {
  read_function read;
  void* source;
  std::vector<uint8_t> data;
  size_t begin = 0;  // unread bytes are data[begin, end)
  size_t end = 0;
  uint64_t offset = 0;  // of data[begin] in the file
  bool failed = false;

  // Whether n bytes are there to read.
  bool have(size_t n) {
    if (end - begin >= n) return true;
    if (begin > 0) std::memmove(data.data(), data.data() + begin, end - begin);
    end -= begin;
    begin = 0;
    if (data.size() < n + read_ahead) data.resize(n + read_ahead);
    while (end < n) {
      const int64_t got = read(source, data.data() + end, data.size() - end);
      if (got < 0) failed = true;
      if (got <= 0) return false;
      end += size_t(got);
    }
    return true;
  }
  const uint8_t* at() const { return data.data() + begin; }
  void take(size_t n) {
    begin += n;
    offset += n;
  }
};

}  // namespace

int64_t list_frames(read_function read, void* source, listing& l) {
  reader r{read, source, {}, 0, 0, 0, false};
  // A fault where reading failed is the reader's, which says why.
  auto fault = [&](tolvarine_error kind, uint64_t at) {
    l.read_failed = r.failed;
    return error_code(error_kind(kind), at);
  };
  if (!r.have(1)) {
    l.read_failed = r.failed;
    return fault(TOLVARINE_ERROR_CUT, 0);
  }
  while (r.have(1)) {
    tolvarine_frame_header h{};
    r.have(longest_header);
    const int64_t got = tolvarine_frame_read_header(r.at(), r.end - r.begin, &h);
    if (tolvarine_is_error(got)) return fault(tolvarine_error_kind(got), r.offset);
    if (h.skippable) {
      l.skippable++;
      r.take(skippable_header);
      for (uint64_t left = h.skip_size; left > 0;) {
        if (!r.have(1)) return fault(TOLVARINE_ERROR_CUT, r.offset);
        const size_t n = size_t(left < r.end - r.begin ? left : r.end - r.begin);
        r.take(n);
        left -= n;
      }
      continue;
    }
    l.frames++;
    merge_setting(l.format, int(h.format));
    merge_setting(l.block_log, int(h.block_log));
    merge_setting(l.content_checksum, h.content_checksum);
    merge_setting(l.block_checksums, h.block_checksums);
    r.take(size_t(got));
    const uint64_t block = uint64_t(1) << h.block_log;
    const size_t check = h.block_checksums ? block_check_size : 0;
    for (;;) {
      if (!r.have(block_word_size)) return fault(TOLVARINE_ERROR_CUT, r.offset);
      const uint32_t word = get32(r.at());
      if (word == end_mark) {
        r.take(block_word_size);
        if (h.content_checksum) {
          if (!r.have(content_checksum_size)) return fault(TOLVARINE_ERROR_CUT, r.offset);
          r.take(content_checksum_size);
        }
        break;
      }
      const uint32_t size = word & ~stored_block;
      if (size == 0 || size > block) {
        return fault(TOLVARINE_ERROR_MALFORMED, r.offset);
      }
      // The block, its check and the next word, which says whether it was
      // the frame's last.
      const size_t span = block_word_size + size + check;
      if (!r.have(span + block_word_size)) {
        return fault(TOLVARINE_ERROR_CUT, r.offset + (r.end - r.begin));
      }
      if (get32(r.at() + span) != end_mark) {
        l.content += block;
      } else if (word & stored_block) {
        l.content += size;
      } else {
        const uint8_t* stream = r.at() + block_word_size;
        int64_t n = 0;
        if (h.format == TOLVARINE_FORMAT_B) n = tolvarine_b_decoded_size(stream, size);
        if (h.format == TOLVARINE_FORMAT_PP) n = tolvarine_pp_decoded_size(stream, size);
        if (h.format == TOLVARINE_FORMAT_PP7) n = tolvarine_pp7_decoded_size(stream, size);
        if (tolvarine_is_error(n)) {
          return fault(TOLVARINE_ERROR_MALFORMED,
                       r.offset + block_word_size + tolvarine_error_offset(n));
        }
        l.content += uint64_t(n);
      }
      r.take(span);
    }
  }
  l.read_failed = r.failed;
  l.compressed = r.offset;
  return 0;
}

}  // namespace tolvarine
