// Frames in one call: the walk of a buffer of frames that decodes their
// blocks straight into the caller's room on a crew of threads, and the
// walks that count them, bound them, or find the first frame's end.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codec/block_crew.h"
#include "codec/frame_parts.h"
#include "codec/overlap.h"
#include "tolvarine.h"

namespace tolvarine {

namespace {

// What a walk of the frames of src[0, n) does with their blocks.
enum class walk_mode {
  decode,  // decodes every block, on the crew, straight into dst at its place
  count,   // decoded_size: counts the blocks whose length the words leave open
  bound,   // decompress_bound: the most each block can hold, from its word
  first,   // compressed_size: the bytes of the first frame alone
};

struct frame_walk {
  const uint8_t* src;
  uint64_t n;
  uint8_t* dst;
  uint64_t capacity;
  walk_mode mode;
};

// Takes back every job, the first error among them, else pending: an error
// of the walk, which lies past every block given.
int64_t take_all(block_crew<decode_job>& crew, frame_tally& tally, int64_t pending) {
  int64_t first = 0;
  while (!crew.empty()) {
    const decode_job* j = crew.head(true);
    if (first == 0) first = tally.add(*j);
    crew.pop();
  }
  return first != 0 ? first : pending;
}

// A block the walk found, before it is decoded or counted.
struct block_seen {
  uint64_t word_at;
  uint32_t size;
  bool stored;
  bool last;
};

// Counts a block for decoded_size: its length, or the error decompress
// gives for it where the word leaves its length open (a frame's last block,
// or one whose bytes cannot hold a whole block).
int64_t count_block(const frame_walk& w, const frame_info& f, const block_seen& b,
                    frame_tally& tally) {
  const uint32_t block_size = 1u << f.block_log;
  uint64_t length = b.size;
  if (!b.stored) {
    length = block_size;
    if (b.last || most_content(f.format, false, b.size, block_size) < block_size) {
      position at = {0, 0};
      if (!frame_formats[f.format].count(w.src + b.word_at + block_word_size, b.size, block_size,
                                         at)) {
        return error_code(malformed_stream, b.word_at + block_word_size + at.i);
      }
      length = at.o;
    }
  }
  return tally.add_length(length, b.last, block_size, b.word_at);
}

int64_t walk_frames(const frame_walk& w, unsigned threads) {
  if (w.n == 0) return error_code(frame_cut, 0);
  const bool decoding = w.mode == walk_mode::decode;
  const uint32_t slots = decoding ? 4 * threads : 1;
  decode_job* jobs = static_cast<decode_job*>(std::malloc(slots * sizeof(decode_job)));
  if (jobs == nullptr) return error_code(out_of_memory);
  block_crew<decode_job> crew;
  crew.start(jobs, slots, threads, decode_block, nullptr);
  frame_tally tally;
  uint64_t p = 0, total = 0;
  bool any_frame = false;
  int64_t result = 0;
  while (result == 0 && p < w.n) {
    uint64_t skip = 0;
    const int64_t kind = frame_kind(w.src + p, w.n - p, p, skip);
    if (kind < 0) {
      result = kind;
      break;
    }
    if (kind == 2) {
      if (w.n - p - skippable_header < skip) {
        result = error_code(frame_cut, w.n);
        break;
      }
      p += skippable_header + skip;
      if (w.mode == walk_mode::first) break;
      continue;
    }
    frame_info f;
    const int64_t header = read_header(w.src + p, w.n - p, p, f);
    if (header < 0) {
      result = header;
      break;
    }
    any_frame = true;
    p += uint64_t(header);
    const uint32_t block_size = 1u << f.block_log;
    const uint32_t check = (f.flags & has_block_checksums) ? block_check_size : 0;
    tally.start(f);
    uint64_t placed = 0;
    int64_t pending = 0;  // an error of the walk, reported after the blocks before it
    int64_t taken = 0;    // an error of a block taken back, before every block in flight
    for (;;) {
      if (w.n - p < block_word_size) {
        pending = error_code(frame_cut, w.n);
        break;
      }
      block_seen b;
      b.word_at = p;
      if (!read_word(w.src + p, block_size, b.size, b.stored)) {
        pending = error_code(malformed_stream, p);
        break;
      }
      if (b.size == 0) break;  // the end mark
      const uint64_t next = p + block_word_size + b.size + check;
      if (next > w.n) {
        pending = error_code(frame_cut, w.n);
        break;
      }
      // As far as can be known here: a block before the end mark, the end of
      // the input or a word no encoder writes is taken as its frame's last,
      // as the decoder in pieces takes it.
      uint32_t next_size = 0;
      bool next_stored;
      b.last = w.n - next < block_word_size ||
               !read_word(w.src + next, block_size, next_size, next_stored) || next_size == 0;
      p = next;
      if (w.mode == walk_mode::count) {
        pending = count_block(w, f, b, tally);
        if (pending != 0) break;
        continue;
      }
      if (!decoding) {
        tally.length += most_content(f.format, b.stored, b.size, block_size);
        continue;
      }
      while (crew.full() && taken == 0) {
        taken = tally.add(*crew.head(true));
        crew.pop();
      }
      if (taken != 0) break;
      decode_job& j = crew.tail_job();
      const uint64_t at = total + placed;
      const uint64_t room = at < w.capacity ? w.capacity - at : 0;
      j.in = w.src + b.word_at + block_word_size;
      j.out = w.dst + (at < w.capacity ? at : 0);
      j.stored_size = b.size;
      j.room = room < block_size ? uint32_t(room) : block_size;
      j.block_size = block_size;
      j.check = check != 0 ? get32(w.src + b.word_at + block_word_size + b.size) : 0;
      j.word_at = b.word_at;
      j.format = f.format;
      j.stored = b.stored;
      j.has_check = check != 0;
      j.hashed = (f.flags & (has_block_checksums | has_content_checksum)) != 0;
      j.last = b.last;
      crew.give();
      placed += block_size;
    }
    if (taken != 0) {
      crew.clear();
      result = taken;
    } else {
      result = take_all(crew, tally, pending);
    }
    if (result != 0) break;
    const uint64_t end_at = p;
    p += block_word_size;
    uint64_t checksum = 0;
    if (f.flags & has_content_checksum) {
      if (w.n - p < content_checksum_size) {
        result = error_code(frame_cut, w.n);
        break;
      }
      checksum = get64(w.src + p);
      p += content_checksum_size;
    }
    if (w.mode == walk_mode::bound || w.mode == walk_mode::first) {
      if ((f.flags & has_content_size) && tally.length > f.content_size) {
        tally.length = f.content_size;
      }
    } else {
      result = tally.end(end_at, decoding, checksum, p - content_checksum_size);
      if (result != 0) break;
    }
    total += tally.length;
    if (w.mode == walk_mode::first) break;
  }
  crew.stop();
  std::free(jobs);
  if (result == 0 && !any_frame && w.mode != walk_mode::first) result = error_code(frame_cut, w.n);
  if (result != 0) return result;
  return w.mode == walk_mode::first ? int64_t(p) : int64_t(total);
}

}  // namespace

}  // namespace tolvarine

using namespace tolvarine;

extern "C" {

int64_t tolvarine_frame_decompress(const void* src, size_t n, void* dst, size_t capacity,
                                   const tolvarine_frame_decoder_options* options) {
  tolvarine_frame_decoder_options o = TOLVARINE_FRAME_DECODER_OPTIONS_INIT;
  if (!read_options(options, o)) return error_code(bad_argument);
  if ((n != 0 && src == nullptr) || (capacity != 0 && dst == nullptr)) {
    return error_code(bad_argument);
  }
  if (overlap(src, n, dst, capacity)) return error_code(bad_argument);
  const frame_walk w = {static_cast<const uint8_t*>(src), n, static_cast<uint8_t*>(dst), capacity,
                        walk_mode::decode};
  return walk_frames(w, crew_threads(o.threads));
}

int64_t tolvarine_frame_decoded_size(const void* src, size_t n) {
  if (n != 0 && src == nullptr) return error_code(bad_argument);
  const frame_walk w = {static_cast<const uint8_t*>(src), n, nullptr, 0, walk_mode::count};
  return walk_frames(w, 1);
}

int64_t tolvarine_frame_decompress_bound(const void* src, size_t n) {
  if (n != 0 && src == nullptr) return error_code(bad_argument);
  const frame_walk w = {static_cast<const uint8_t*>(src), n, nullptr, 0, walk_mode::bound};
  return walk_frames(w, 1);
}

int64_t tolvarine_frame_compressed_size(const void* src, size_t n) {
  if (n != 0 && src == nullptr) return error_code(bad_argument);
  const frame_walk w = {static_cast<const uint8_t*>(src), n, nullptr, 0, walk_mode::first};
  return walk_frames(w, 1);
}

int64_t tolvarine_frame_read_header(const void* src, size_t n, tolvarine_frame_header* header) {
  if ((n != 0 && src == nullptr) || header == nullptr) return error_code(bad_argument);
  const uint8_t* p = static_cast<const uint8_t*>(src);
  if (n == 0) return error_code(frame_cut, 0);
  std::memset(header, 0, sizeof(*header));
  uint64_t skip = 0;
  const int64_t kind = frame_kind(p, n, 0, skip);
  if (kind < 0) return kind;
  if (kind == 2) {
    header->skippable = 1;
    header->skip_size = skip;
    header->header_size = skippable_header;
    return skippable_header;
  }
  frame_info f;
  const int64_t size = read_header(p, n, 0, f);
  if (size < 0) return size;
  header->format = tolvarine_format(f.format);
  header->block_log = f.block_log;
  header->has_content_size = (f.flags & has_content_size) != 0;
  header->content_size = f.content_size;
  header->block_checksums = (f.flags & has_block_checksums) != 0;
  header->content_checksum = (f.flags & has_content_checksum) != 0;
  header->header_size = f.size;
  return size;
}

}  // extern "C"
