// Frames walked block word by block word, as the command lists them: each
// block but a frame's last holds a whole block, and the last's content is
// counted from its tokens, so nothing is decoded but last blocks.
#include <cstring>
#include <vector>

#include "codec/frame_parts.h"
#include "tolvarine.h"

namespace tolvarine {

namespace {

// Each piece read takes at least this much more than was asked for.
constexpr size_t read_ahead = size_t(96) << 10;

// The frames' bytes as they are read, a window of them at a time.
struct reader {
  tolvarine_read_function read;
  void* source;
  std::vector<uint8_t> data;
  size_t begin = 0;  // unread bytes are data[begin, end)
  size_t end = 0;
  uint64_t offset = 0;  // of data[begin] in the frames
  bool ended = false;   // the reader gave its end, or failed

  // Whether n bytes are there to read.
  bool have(size_t n) {
    if (end - begin >= n) return true;
    if (ended) return false;
    if (begin > 0) std::memmove(data.data(), data.data() + begin, end - begin);
    end -= begin;
    begin = 0;
    if (data.size() < n + read_ahead) data.resize(n + read_ahead);
    while (end < n) {
      const int64_t got = read(source, data.data() + end, data.size() - end);
      if (got <= 0) {
        ended = true;
        return false;
      }
      end += size_t(got) < data.size() - end ? size_t(got) : data.size() - end;
    }
    return true;
  }
  const uint8_t* at() const { return data.data() + begin; }
  size_t held() const { return end - begin; }
  void take(size_t n) {
    begin += n;
    offset += n;
  }
};

// Merges a setting into a listing's: -1 is none yet, -2 mixed.
void merge_setting(int& field, int value) {
  if (value != -1) field = field == -1 || field == value ? value : -2;
}

int64_t list_frames(reader& r, tolvarine_frame_listing& l) {
  if (!r.have(1)) return error_code(frame_cut, 0);
  while (r.have(1)) {
    r.have(longest_header);
    uint64_t skip = 0;
    const int64_t kind = frame_kind(r.at(), r.held(), r.offset, skip);
    if (kind < 0) return kind;
    if (kind == 2) {
      l.skippable++;
      r.take(skippable_header);
      for (uint64_t left = skip; left > 0;) {
        if (!r.have(1)) return error_code(frame_cut, r.offset);
        const size_t n = size_t(left < r.held() ? left : r.held());
        r.take(n);
        left -= n;
      }
      continue;
    }
    frame_info f;
    const int64_t got = read_header(r.at(), r.held(), r.offset, f);
    if (got < 0) return got;
    l.frames++;
    merge_setting(l.format, f.format);
    merge_setting(l.block_log, f.block_log);
    merge_setting(l.content_checksum, (f.flags & has_content_checksum) != 0);
    merge_setting(l.block_checksums, (f.flags & has_block_checksums) != 0);
    r.take(size_t(got));
    const uint64_t block = uint64_t(1) << f.block_log;
    const size_t check = (f.flags & has_block_checksums) ? block_check_size : 0;
    for (;;) {
      if (!r.have(block_word_size)) return error_code(frame_cut, r.offset);
      const uint32_t word = get32(r.at());
      if (word == end_mark) {
        r.take(block_word_size);
        if (f.flags & has_content_checksum) {
          if (!r.have(content_checksum_size)) return error_code(frame_cut, r.offset);
          r.take(content_checksum_size);
        }
        break;
      }
      const uint32_t size = word & ~stored_block;
      if (size == 0 || size > block) return error_code(malformed_stream, r.offset);
      // The block, its check and the next word, which says whether it was
      // the frame's last.
      const size_t span = block_word_size + size + check;
      if (!r.have(span + block_word_size)) return error_code(frame_cut, r.offset + r.held());
      if (get32(r.at() + span) != end_mark) {
        l.content += block;
      } else if (word & stored_block) {
        l.content += size;
      } else {
        position at = {0, 0};
        if (!frame_formats[f.format].count(r.at() + block_word_size, size, decoded_capacity, at)) {
          return error_code(malformed_stream, r.offset + block_word_size + at.i);
        }
        l.content += at.o;
      }
      r.take(span);
    }
  }
  l.compressed = r.offset;
  return 0;
}

}  // namespace

}  // namespace tolvarine

using namespace tolvarine;

extern "C" int64_t tolvarine_frame_list(tolvarine_read_function read, void* source,
                                        tolvarine_frame_listing* listing) {
  tolvarine_frame_listing l = TOLVARINE_FRAME_LISTING_INIT;
  if (read == nullptr || listing == nullptr || !read_options(listing, l)) {
    return error_code(bad_argument);
  }
  l = TOLVARINE_FRAME_LISTING_INIT;
  reader r{read, source, {}, 0, 0, 0, false};
  int64_t result;
  try {
    result = list_frames(r, l);
  } catch (const std::bad_alloc&) {
    result = error_code(out_of_memory);
  }
  std::memcpy(listing, &l, sizeof l);
  return result;
}
