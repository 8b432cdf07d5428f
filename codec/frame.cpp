// Frames: the one-call and streaming frame coders behind the C interface.
//
// Every block of a frame is coded on its own, so a crew of threads (see
// block_crew.h) codes them while the calling thread walks the frame and
// writes or checks what comes back, in order. Whatever the threads, the
// same blocks are coded with the same calls and taken back in the same
// order, so the bytes written and the first error reported never depend on
// them.
#include "codec/frame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/block_crew.h"
#include "codec/block_hash.h"
#include "codec/core.h"
#include "codec/formats.h"
#include "codec/overlap.h"
#include "tolvarine.h"

// The content checksum over the blocks' hashes is xxHash's own, inlined, so
// the library needs nothing beside it and every target hashes alike.
#define XXH_INLINE_ALL
#include <xxhash.h>

static_assert(TOLVARINE_FRAME_BLOCK_LOG_MIN == tolvarine::smallest_block_log &&
                  TOLVARINE_FRAME_BLOCK_LOG_MAX == tolvarine::largest_block_log &&
                  TOLVARINE_FRAME_BLOCK_LOG_DEFAULT == tolvarine::default_block_log,
              "the header's block sizes are the frames' own");

namespace tolvarine {

namespace {

// A format's calls, by its number in the frame.
struct format_calls {
  bool (*decode)(const uint8_t*, uint32_t, uint8_t*, uint32_t, position&);
  bool (*count)(const uint8_t*, uint32_t, uint32_t, position&);
  uint32_t (*compress)(const uint8_t*, uint32_t, uint8_t*, void*);
  uint32_t max_expansion;  // the most output bytes one stream byte decodes to
};
#define TOLVARINE_FRAME_CALLS(F)                                         \
  {&codec<F::format>::decode_piece, &codec<F::format>::count_piece,      \
   static_cast<uint32_t (*)(const uint8_t*, uint32_t, uint8_t*, void*)>( \
       &codec<F::format>::compress_buffer),                              \
   F::max_expansion},
const format_calls calls[] = {TOLVARINE_FORMATS(TOLVARINE_FRAME_CALLS)};
constexpr uint32_t format_count = sizeof(calls) / sizeof(calls[0]);

static_assert(TOLVARINE_FORMAT_B == 0 && TOLVARINE_FORMAT_PP == 1 && TOLVARINE_FORMAT_PP7 == 2 &&
                  format_count == 3,
              "the formats are numbered in the header's order");

// memcpy for pieces that may be empty, where a caller's pointer may be null.
void copy(uint8_t* to, const uint8_t* from, size_t n) {
  if (n != 0) std::memcpy(to, from, n);
}

// Memory for a coder, aligned as its type asks: the hash state in it wants
// 64 bytes, more than malloc promises.
template <class T>
void* allocate() {
  return ::operator new(sizeof(T), std::align_val_t(alignof(T)), std::nothrow);
}
template <class T>
void release(T* p) {
  ::operator delete(p, std::align_val_t(alignof(T)));
}

// A caller's options over the defaults in o: false where their size is not
// one this library knows. A caller built with a later header may pass a
// larger struct, taken where the members this library does not know are all
// zero, their defaults.
template <class Options>
bool read_options(const Options* given, Options& o) {
  if (given == nullptr) return true;
  constexpr size_t largest_known = 4096;  // a size past this is not a struct's
  size_t size;
  std::memcpy(&size, given, sizeof size);
  if (size < sizeof(Options) || size > largest_known) return false;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(given);
  for (size_t k = sizeof(Options); k < size; k++) {
    if (bytes[k] != 0) return false;
  }
  std::memcpy(&o, given, sizeof(Options));
  return true;
}

// What a frame's header says.
struct frame_info {
  uint8_t format;
  uint8_t flags;
  uint8_t block_log;
  uint64_t content_size;
  uint32_t size;  // bytes of the header
};

// Whether p[0, n), n < 4, may be the start of a magic number.
bool magic_prefix(const uint8_t* p, uint64_t n) {
  return std::memcmp(p, frame_magic, size_t(n)) == 0 ||
         std::memcmp(p, skippable_magic, size_t(n)) == 0;
}

// The size of the header at p[0, n), n at least header_start, from its
// version and flags; an error where either is one this library does not
// read.
int64_t header_length(const uint8_t* p, uint64_t base) {
  if (p[4] != frame_version) return error_code(unsupported_frame, base + 4);
  if ((p[6] & ~known_flags) != 0) return error_code(unsupported_frame, base + 6);
  return header_size(p[6]);
}

// Reads the header at p[0, n), which starts with the frame magic; base is
// its offset in the frames' bytes. The checksum is checked before the
// format and the block size, so that a damaged byte reads as damage and
// only a sound header of a later kind as unsupported.
int64_t read_header(const uint8_t* p, uint64_t n, uint64_t base, frame_info& f) {
  if (n < header_start) return error_code(frame_cut, base + n);
  const int64_t size = header_length(p, base);
  if (size < 0) return size;
  f.flags = p[6];
  f.size = uint32_t(size);
  if (n < f.size) return error_code(frame_cut, base + n);
  const uint32_t check_at = f.size - header_check_size;
  if (get32(p + check_at) != uint32_t(XXH3_64bits(p, check_at))) {
    return error_code(checksum_mismatch, base + check_at);
  }
  f.format = p[5];
  f.block_log = p[7];
  if (f.format >= format_count) return error_code(unsupported_frame, base + 5);
  if (f.block_log < smallest_block_log || f.block_log > largest_block_log) {
    return error_code(unsupported_frame, base + 7);
  }
  f.content_size = (f.flags & has_content_size) ? get64(p + header_start) : 0;
  return f.size;
}

uint32_t write_header(uint8_t* p, const frame_info& f) {
  std::memcpy(p, frame_magic, 4);
  p[4] = frame_version;
  p[5] = f.format;
  p[6] = f.flags;
  p[7] = f.block_log;
  uint32_t size = header_start;
  if (f.flags & has_content_size) {
    put64(p + size, f.content_size);
    size += 8;
  }
  put32(p + size, uint32_t(XXH3_64bits(p, size)));
  return size + header_check_size;
}

// What starts at p[0, n), n > 0: a frame (1), a skippable frame (2) or an
// error. A skippable frame's size goes in skip.
int64_t frame_kind(const uint8_t* p, uint64_t n, uint64_t base, uint64_t& skip) {
  if (n < 4)
    return magic_prefix(p, n) ? error_code(frame_cut, base + n) : error_code(not_a_frame, base);
  if (std::memcmp(p, frame_magic, 4) == 0) return 1;
  if (std::memcmp(p, skippable_magic, 4) != 0) return error_code(not_a_frame, base);
  if (n < skippable_header) return error_code(frame_cut, base + n);
  skip = get32(p + 4);
  return 2;
}

// ---- Blocks ----

// The most content a block of `stored` bytes can hold: a stream decodes to
// at most its format's largest expansion times its length.
uint32_t most_content(uint8_t format, bool stored_as_is, uint32_t stored, uint32_t block_size) {
  if (stored_as_is) return stored;
  const uint64_t most = uint64_t(stored) * calls[format].max_expansion;
  return most < block_size ? uint32_t(most) : block_size;
}

// A block to decode, and what came of it.
struct decode_job {
  const uint8_t* in;  // the stored bytes
  uint8_t* out;       // room for the content
  uint32_t stored_size;
  uint32_t room;        // at most the block size
  uint32_t block_size;  // a full block's content
  uint32_t check;       // the block checksum, where has_check
  uint64_t word_at;     // offset of the block's word in the frames' bytes
  uint8_t format;
  bool stored, has_check;
  bool hashed;       // the frame has a checksum: the block is hashed
  bool last;         // no block of its frame follows, as far as is known
  bool counted;      // taken into its frame's length and checksum
  bool short_room;   // a sound block of result bytes that does not fit the room
  int64_t result;    // the content's length, or an error
  uint64_t room_at;  // where short_room: the offset of the token past the room
  uint64_t hash;
  bool done;
};

void decode_block(decode_job& j, unsigned, void*) {
  const uint64_t data_at = j.word_at + block_word_size;
  j.short_room = false;
  uint32_t length;
  if (j.stored) {
    if (j.stored_size > j.room) {
      j.short_room = true;
      j.room_at = data_at;
      j.result = j.stored_size;
      return;
    }
    std::memcpy(j.out, j.in, j.stored_size);
    length = j.stored_size;
  } else {
    const format_calls& f = calls[j.format];
    position at = {0, 0};
    if (!f.decode(j.in, j.stored_size, j.out, j.room, at)) {
      // Past a room smaller than the block, the block is counted whole, so
      // that damage reads as damage whatever the room: only a sound block
      // that does not fit is short of room.
      position whole = {0, 0};
      if (j.room < j.block_size && f.count(j.in, j.stored_size, j.block_size, whole)) {
        j.short_room = true;
        j.room_at = data_at + at.i;
        j.result = whole.o;
        return;
      }
      j.result = error_code(malformed_stream, data_at + (j.room < j.block_size ? whole.i : at.i));
      return;
    }
    length = at.o;
  }
  j.hash = j.hashed ? block_hash(j.out, length) : 0;
  j.result = length;
}

// Reads a block's word at p (4 bytes there): false for a word no encoder
// writes, a size of 0 with the stored bit or more than a block.
bool read_word(const uint8_t* p, uint32_t block_size, uint32_t& size, bool& stored) {
  const uint32_t word = get32(p);
  stored = (word & stored_block) != 0;
  size = word & ~stored_block;
  return size != 0 ? size <= block_size : !stored;
}

// The content checksum, fed with each block's hash in order.
struct content_hash {
  XXH3_state_t state;
  void reset() { XXH3_64bits_reset(&state); }
  void add(uint64_t block_hash) {
    uint8_t bytes[8];
    put64(bytes, block_hash);
    XXH3_64bits_update(&state, bytes, 8);
  }
  uint64_t digest() const { return XXH3_64bits_digest(&state); }
};

// A frame's blocks as they are taken back, in order: the content's length
// so far and its checksum, with the checks every decoder makes alike, in
// one order, so that the first error never depends on which decoder met it.
struct frame_tally {
  content_hash hash;
  uint64_t length;
  const frame_info* frame;

  void start(const frame_info& f) {
    hash.reset();
    length = 0;
    frame = &f;
  }

  // Adds a block of n bytes of content whose word is at word_at: 0, or the
  // error of a block empty, short before its frame's last, or past the
  // content size.
  int64_t add_length(uint64_t n, bool last, uint32_t block_size, uint64_t word_at) {
    if (n == 0 || (!last && n != block_size)) return error_code(malformed_stream, word_at);
    length += n;
    if ((frame->flags & has_content_size) && length > frame->content_size) {
      return error_code(malformed_stream, word_at);
    }
    return 0;
  }

  // Adds a decoded block: its tokens, its length, then its checksum.
  int64_t add(const decode_job& j) {
    if (j.result < 0) return j.result;
    if (const int64_t r = add_length(uint64_t(j.result), j.last, j.block_size, j.word_at)) return r;
    if (j.short_room) return error_code(output_room, j.room_at);
    if (j.has_check && uint32_t(j.hash) != j.check) {
      return error_code(checksum_mismatch, j.word_at + block_word_size + j.stored_size);
    }
    hash.add(j.hash);
    return 0;
  }

  // The checks at the end mark at end_at, with the content checksum read
  // at checksum_at where the frame has one and it is to be checked: the
  // length first, since the end mark comes before the checksum.
  int64_t end(uint64_t end_at, bool check, uint64_t checksum, uint64_t checksum_at) const {
    if ((frame->flags & has_content_size) && length != frame->content_size) {
      return error_code(malformed_stream, end_at);
    }
    if (check && (frame->flags & has_content_checksum) && checksum != hash.digest()) {
      return error_code(checksum_mismatch, checksum_at);
    }
    return 0;
  }
};

// ---- One-call walks ----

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
      if (!calls[f.format].count(w.src + b.word_at + block_word_size, b.size, block_size, at)) {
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

// ---- Encoding ----

struct encode_job {
  const uint8_t* in;  // the block's content
  uint8_t* out;       // the block as the frame holds it: word, bytes, checksum
  uint32_t size;
  uint8_t format, flags;
  int64_t result;  // bytes of out
  uint64_t hash;
  bool done;
};

struct encode_context {
  void* work[most_crew_threads + 1];  // each thread's index, the calling thread's first
};

void encode_block(encode_job& j, unsigned worker, void* context) {
  // A thread's index is had when it first codes: only the threads that run
  // cost their 712 KiB. Each worker's place is its own.
  void*& work = static_cast<encode_context*>(context)->work[worker];
  if (work == nullptr) work = std::malloc(compress_work_size);
  if (work == nullptr) {
    j.result = error_code(out_of_memory);
    return;
  }
  uint8_t* body = j.out + block_word_size;
  uint32_t length = calls[j.format].compress(j.in, j.size, body, work);
  uint32_t word = length;
  if (length >= j.size) {  // these formats grow data that does not compress
    std::memcpy(body, j.in, j.size);
    length = j.size;
    word = length | stored_block;
  }
  put32(j.out, word);
  j.hash = (j.flags & (has_block_checksums | has_content_checksum)) ? block_hash(j.in, j.size) : 0;
  uint32_t record = block_word_size + length;
  if (j.flags & has_block_checksums) {
    put32(j.out + record, uint32_t(j.hash));
    record += block_check_size;
  }
  j.result = record;
}

// The settings of a frame to write, from the caller's options; false for
// bad ones. The format is read as an int, never as an enum out of range.
bool frame_settings(const tolvarine_frame_options* options, frame_info& f, unsigned& threads) {
  tolvarine_frame_options o = TOLVARINE_FRAME_OPTIONS_INIT;
  if (!read_options(options, o)) return false;
  const unsigned log = o.block_log == 0 ? default_block_log : o.block_log;
  if (o.format < 0 || unsigned(o.format) >= format_count || log < smallest_block_log ||
      log > largest_block_log) {
    return false;
  }
  f.format = uint8_t(o.format);
  f.block_log = uint8_t(log);
  f.flags = uint8_t((o.block_checksums ? has_block_checksums : 0) |
                    (o.no_content_checksum ? 0 : has_content_checksum) |
                    (o.no_content_size ? 0 : has_content_size));
  f.content_size = 0;
  threads = crew_threads(o.threads);
  return true;
}

}  // namespace

}  // namespace tolvarine

using namespace tolvarine;

// A frame encoder: the crew, a ring of blocks in flight, and the bytes of
// headers and ends that wait for the caller's room. Input is copied into the
// block at the ring's tail, unless the one call lends it whole.
struct tolvarine_frame_encoder {
  frame_info frame;
  uint32_t block_size;
  uint32_t slots;
  unsigned threads;
  encode_job* jobs;
  uint8_t** inputs;  // each slot's copy of its input; null where lent
  encode_context context;
  block_crew<encode_job> crew;
  bool lent;      // the one call's input is coded in place
  int64_t error;  // a block that could not be coded, reported from then on
  content_hash hash;
  uint32_t filling;   // input bytes in the tail slot, not yet given
  uint32_t sent;      // bytes of the head job's block given to the caller
  uint8_t small[64];  // header and end bytes: small[small_sent, small_size)
  uint32_t small_size, small_sent;
  bool open;      // a frame is begun and not ended
  bool written;   // a frame was begun since the reset
  bool finished;  // finish has ended the input
};

namespace tolvarine {

namespace {

void free_encoder(tolvarine_frame_encoder* e) {
  if (e == nullptr) return;
  e->crew.stop();
  for (uint32_t s = 0; e->jobs != nullptr && s < e->slots; s++) {
    std::free(e->jobs[s].out);
    if (e->inputs != nullptr) std::free(e->inputs[s]);
  }
  for (void* work : e->context.work) std::free(work);
  std::free(e->jobs);
  std::free(e->inputs);
  e->~tolvarine_frame_encoder();
  release(e);
}

void reset_encoder(tolvarine_frame_encoder* e) {
  e->crew.clear();
  e->filling = e->sent = 0;
  e->error = 0;
  e->small_size = e->small_sent = 0;
  e->open = e->written = e->finished = false;
}

// An encoder for up to `blocks` blocks at a time (0: no bound), with input
// buffers unless the caller lends its input. A slot's buffers are had when
// it is first filled, so that a small input costs one slot.
tolvarine_frame_encoder* make_encoder(const frame_info& frame, unsigned threads, uint64_t blocks,
                                      bool lent) {
  void* memory = allocate<tolvarine_frame_encoder>();
  if (memory == nullptr) return nullptr;
  tolvarine_frame_encoder* e = new (memory) tolvarine_frame_encoder;
  e->frame = frame;
  e->block_size = 1u << frame.block_log;
  if (blocks != 0 && threads > blocks) threads = unsigned(blocks);
  e->threads = threads;
  e->slots = threads > 1 ? 2 * threads : 1;
  if (blocks != 0 && e->slots > blocks) e->slots = uint32_t(blocks);
  e->lent = lent;
  e->error = 0;
  for (void*& work : e->context.work) work = nullptr;
  e->inputs = nullptr;
  e->jobs = static_cast<encode_job*>(std::calloc(e->slots, sizeof(encode_job)));
  bool ok = e->jobs != nullptr;
  if (ok && !lent) {
    e->inputs = static_cast<uint8_t**>(std::calloc(e->slots, sizeof(uint8_t*)));
    ok = e->inputs != nullptr;
  }
  if (!ok) {
    free_encoder(e);
    return nullptr;
  }
  e->crew.start(e->jobs, e->slots, threads, encode_block, &e->context);
  reset_encoder(e);
  return e;
}

// The buffers of the slot at the ring's tail: false where they cannot be had.
bool ready_slot(tolvarine_frame_encoder* e) {
  const uint32_t s = e->crew.slot(e->crew.given());
  encode_job& j = e->jobs[s];
  if (j.out == nullptr) {
    j.out = static_cast<uint8_t*>(
        std::malloc(block_overhead(has_block_checksums) + size_t(compress_bound(e->block_size))));
    if (j.out == nullptr) return false;
  }
  if (!e->lent && e->inputs[s] == nullptr) {
    e->inputs[s] = static_cast<uint8_t*>(std::malloc(e->block_size));
    if (e->inputs[s] == nullptr) return false;
  }
  return true;
}

void add_small(tolvarine_frame_encoder* e, const uint8_t* bytes, uint32_t size) {
  std::memcpy(e->small + e->small_size, bytes, size);
  e->small_size += size;
}

void open_frame(tolvarine_frame_encoder* e) {
  uint8_t header[longest_header];
  add_small(e, header, write_header(header, e->frame));
  e->hash.reset();
  e->open = e->written = true;
}

// Writes the end of the frame, once every block is taken back.
void end_frame(tolvarine_frame_encoder* e) {
  uint8_t end[block_word_size + content_checksum_size];
  put32(end, end_mark);
  uint32_t size = block_word_size;
  if (e->frame.flags & has_content_checksum) {
    put64(end + size, e->hash.digest());
    size += content_checksum_size;
  }
  add_small(e, end, size);
  e->open = false;
}

void give_block(tolvarine_frame_encoder* e, const uint8_t* in, uint32_t size) {
  encode_job& j = e->crew.tail_job();
  j.in = in;
  j.size = size;
  j.format = e->frame.format;
  j.flags = e->frame.flags;
  e->crew.give();
}

// Gives the caller what is ready, waiting for the blocks in flight where
// wait is set. Returns the bytes of the piece it stopped in for want of
// room, or 0 when nothing ready is left.
int64_t drain(tolvarine_frame_encoder* e, tolvarine_output* out, bool wait) {
  uint8_t* dst = static_cast<uint8_t*>(out->dst);
  if (e->small_sent < e->small_size) {
    const size_t take = std::min(size_t(e->small_size - e->small_sent), out->size - out->pos);
    copy(dst + out->pos, e->small + e->small_sent, take);
    out->pos += take;
    e->small_sent += uint32_t(take);
    if (e->small_sent < e->small_size) return e->small_size - e->small_sent;
    e->small_sent = e->small_size = 0;
  }
  while (encode_job* j = e->crew.head(wait)) {
    if (j->result < 0) return e->error = j->result;
    const uint32_t record = uint32_t(j->result);
    const size_t take = std::min(size_t(record - e->sent), out->size - out->pos);
    copy(dst + out->pos, j->out + e->sent, take);
    out->pos += take;
    e->sent += uint32_t(take);
    if (e->sent < record) return record - e->sent;
    e->hash.add(j->hash);
    e->sent = 0;
    e->crew.pop();
  }
  return 0;
}

// Gives the tail slot's input to the crew, with room made in the ring; the
// bytes that wait for the caller's room where there is none.
int64_t give_filling(tolvarine_frame_encoder* e, tolvarine_output* out) {
  while (e->crew.full()) {
    if (const int64_t waiting = drain(e, out, false)) return waiting;
    if (e->crew.full()) e->crew.head(true);
  }
  give_block(e, e->inputs[e->crew.slot(e->crew.given())], e->filling);
  e->filling = 0;
  return 0;
}

int64_t encode_pieces(tolvarine_frame_encoder* e, tolvarine_output* out, tolvarine_input* in) {
  const uint8_t* src = static_cast<const uint8_t*>(in->src);
  if (e->error != 0) return e->error;
  if (e->finished && in->pos < in->size) return error_code(already_finished);
  while (in->pos < in->size) {
    if (!e->open) {
      if (const int64_t waiting = drain(e, out, false)) return waiting;
      open_frame(e);
    }
    if (e->filling == 0 && e->crew.full()) {
      if (const int64_t waiting = drain(e, out, false)) return waiting;
      if (e->crew.full()) e->crew.head(true);
      continue;
    }
    if (e->filling == 0 && !ready_slot(e)) return error_code(out_of_memory);
    uint8_t* slot = e->inputs[e->crew.slot(e->crew.given())];
    const size_t take = std::min(size_t(e->block_size - e->filling), in->size - in->pos);
    copy(slot + e->filling, src + in->pos, take);
    in->pos += take;
    e->filling += uint32_t(take);
    if (e->filling == e->block_size) {
      if (const int64_t waiting = give_filling(e, out)) return waiting;
    }
  }
  const int64_t waiting = drain(e, out, false);
  return waiting < 0 ? waiting : 0;
}

// Ends the frame that is open: the last block, every block taken back, and
// the end; then gives the caller what it has room for.
int64_t end_pieces(tolvarine_frame_encoder* e, tolvarine_output* out, bool finish) {
  if (e->error != 0) return e->error;
  if (finish && !e->written) open_frame(e);
  if (e->open) {
    if (e->filling != 0) {
      if (const int64_t waiting = give_filling(e, out)) return waiting;
    }
    if (const int64_t waiting = drain(e, out, true)) return waiting;
    end_frame(e);
  }
  if (const int64_t waiting = drain(e, out, true)) return waiting;
  if (finish) e->finished = true;
  return 0;
}

int64_t compress_frame(const void* src, size_t n, void* dst, size_t capacity,
                       const tolvarine_frame_options* options) {
  frame_info f;
  unsigned threads;
  if (!frame_settings(options, f, threads)) return error_code(bad_argument);
  if ((n != 0 && src == nullptr) || (capacity != 0 && dst == nullptr)) {
    return error_code(bad_argument);
  }
  if (overlap(src, n, dst, capacity)) return error_code(bad_argument);
  f.content_size = n;
  const uint32_t block_size = 1u << f.block_log;
  const uint64_t blocks = n / block_size + (n % block_size != 0);
  tolvarine_frame_encoder* e = make_encoder(f, threads, blocks == 0 ? 1 : blocks, true);
  if (e == nullptr) return error_code(out_of_memory);
  tolvarine_output out = {dst, capacity, 0};
  const uint8_t* in = static_cast<const uint8_t*>(src);
  open_frame(e);
  int64_t waiting = 0;
  for (uint64_t k = 0; k < blocks && waiting == 0; k++) {
    while (e->crew.full() && waiting == 0) {
      waiting = drain(e, &out, false);
      if (waiting == 0 && e->crew.full()) e->crew.head(true);
    }
    const uint64_t at = k * block_size;
    if (waiting == 0 && !ready_slot(e)) waiting = error_code(out_of_memory);
    if (waiting == 0) give_block(e, in + at, uint32_t(std::min<uint64_t>(block_size, n - at)));
  }
  if (waiting == 0) waiting = end_pieces(e, &out, true);
  free_encoder(e);
  if (waiting < 0) return waiting;
  return waiting != 0 ? error_code(output_room, capacity) : int64_t(out.pos);
}

}  // namespace

}  // namespace tolvarine

// A frame decoder: the parse of the frames' bytes as they come, a ring of
// blocks in flight, each with its stored bytes and its content, and the
// crew. A block's content is given to the caller only once the word after
// it is read, which tells whether it is its frame's last and so whether it
// may be short.
struct tolvarine_frame_decoder {
  enum part_kind {
    magic,
    header,
    skippable_size,
    skipping,
    word,
    data,
    block_check,
    content_check
  };
  unsigned threads;
  uint32_t slots;
  uint64_t memory_limit;  // bytes for blocks in flight
  decode_job* jobs;
  uint8_t** inputs;  // each slot's stored bytes, inputs_size[s] of them
  uint8_t** outputs;
  uint32_t* input_room;
  uint32_t* output_room;
  uint32_t buffer_size;  // the block size the slots were had for, 0 before the first frame
  block_crew<decode_job> crew;
  frame_tally tally;
  part_kind part;
  uint8_t field[longest_header];  // the fixed field being read: field[0, have) of need
  uint32_t have, need;
  uint64_t offset;    // input bytes taken since the reset
  uint64_t field_at;  // where the field starts
  frame_info frame;
  uint32_t block_size;
  uint64_t skip_left;
  uint32_t stored_size, data_have;
  bool stored;
  uint64_t word_at;
  uint64_t content_checksum;
  bool unfollowed;  // the newest block given waits for the word after it
  bool whole;       // the input so far ends after a whole frame
  uint32_t sent;    // bytes of the head block's content given to the caller
  bool any_frame;   // a frame, not only skippable ones, began since the reset
  bool single;      // stops at the end of the first frame
  bool ended;       // single, and that frame's end is read
  int64_t error;    // reported, and from then on every time
  int64_t pending;  // found by the parse, reported after the blocks before it
};

namespace tolvarine {

namespace {

using frame_decoder = tolvarine_frame_decoder;

void free_slots(frame_decoder* d) {
  for (uint32_t s = 0; s < d->slots; s++) {
    std::free(d->inputs[s]);
    std::free(d->outputs[s]);
    d->inputs[s] = d->outputs[s] = nullptr;
    d->input_room[s] = d->output_room[s] = 0;
  }
  d->buffer_size = 0;
}

void free_decoder(frame_decoder* d) {
  if (d == nullptr) return;
  d->crew.stop();
  if (d->inputs != nullptr && d->outputs != nullptr && d->input_room != nullptr &&
      d->output_room != nullptr) {
    free_slots(d);
  }
  std::free(d->inputs);
  std::free(d->outputs);
  std::free(d->input_room);
  std::free(d->output_room);
  std::free(d->jobs);
  d->~tolvarine_frame_decoder();
  release(d);
}

void start_field(frame_decoder* d, tolvarine_frame_decoder::part_kind part, uint32_t need) {
  d->part = part;
  d->have = 0;
  d->need = need;
  d->field_at = d->offset;
}

void reset_decoder(frame_decoder* d) {
  d->crew.clear();
  start_field(d, tolvarine_frame_decoder::magic, 4);
  d->offset = d->field_at = 0;
  d->unfollowed = d->whole = d->any_frame = d->ended = false;
  d->sent = 0;
  d->error = d->pending = 0;
}

frame_decoder* make_decoder(unsigned threads, uint64_t memory_limit, bool single) {
  void* memory = allocate<frame_decoder>();
  if (memory == nullptr) return nullptr;
  frame_decoder* d = new (memory) frame_decoder;
  d->threads = threads;
  d->memory_limit = memory_limit;
  d->single = single;
  d->slots = threads > 1 ? 2 * threads : 1;
  d->buffer_size = 0;
  d->jobs = static_cast<decode_job*>(std::calloc(d->slots, sizeof(decode_job)));
  d->inputs = static_cast<uint8_t**>(std::calloc(d->slots, sizeof(uint8_t*)));
  d->outputs = static_cast<uint8_t**>(std::calloc(d->slots, sizeof(uint8_t*)));
  d->input_room = static_cast<uint32_t*>(std::calloc(d->slots, sizeof(uint32_t)));
  d->output_room = static_cast<uint32_t*>(std::calloc(d->slots, sizeof(uint32_t)));
  if (d->jobs == nullptr || d->inputs == nullptr || d->outputs == nullptr ||
      d->input_room == nullptr || d->output_room == nullptr) {
    free_decoder(d);
    return nullptr;
  }
  d->crew.start(d->jobs, d->slots, threads, decode_block, nullptr);
  reset_decoder(d);
  return d;
}

// Blocks in flight for the frame begun, which has none yet: as many as the
// memory limit holds at twice the block size each, at most the slots; an
// error where not even one fits. Buffers of another block size are let go.
int64_t plan_blocks(frame_decoder* d) {
  const uint64_t per_block = 2 * uint64_t(d->block_size);
  const uint64_t fit = d->memory_limit / per_block;
  if (fit == 0) return error_code(memory_limit_passed, d->field_at + 7);
  if (d->buffer_size != d->block_size) free_slots(d);
  d->buffer_size = d->block_size;
  d->crew.limit(fit < d->slots ? uint32_t(fit) : d->slots);
  return 0;
}

// Grows a slot's buffer to hold need bytes, at most limit: by doubling, so
// that blocks of growing sizes cost few allocations.
bool grow(uint8_t*& buffer, uint32_t& room, uint32_t need, uint32_t limit) {
  if (room >= need) return true;
  uint64_t size = room > 4096 ? room : 4096;
  while (size < need) size *= 2;
  if (size > limit) size = limit;
  std::free(buffer);
  buffer = static_cast<uint8_t*>(std::malloc(size));
  room = buffer != nullptr ? uint32_t(size) : 0;
  return buffer != nullptr;
}

// The tail slot's buffers for the block whose word was just read: memory by
// what the block can hold, not by the block size the header claims.
bool hold_block(frame_decoder* d) {
  const uint32_t s = d->crew.slot(d->crew.given());
  const uint32_t content = most_content(d->frame.format, d->stored, d->stored_size, d->block_size);
  return grow(d->inputs[s], d->input_room[s], d->stored_size, d->block_size) &&
         grow(d->outputs[s], d->output_room[s], content, d->block_size);
}

// Marks the newest block as followed by the word just read, or by the end
// of what can be read, where no size rule can be known.
void follow(frame_decoder* d, bool last) {
  if (!d->unfollowed) return;
  decode_job& newest = d->jobs[d->crew.slot(d->crew.given() - 1)];
  newest.last = last;
  d->unfollowed = false;
}

// Gives the caller the content of the blocks taken back, in order, waiting
// for those in flight where wait is set. Returns the bytes of the block it
// stopped in for want of room, an error, or 0.
int64_t deliver(frame_decoder* d, tolvarine_output* out, bool wait) {
  uint8_t* dst = static_cast<uint8_t*>(out->dst);
  while (!d->crew.empty()) {
    if (d->unfollowed && d->crew.taken() + 1 == d->crew.given()) return 0;
    decode_job* j = d->crew.head(wait);
    if (j == nullptr) return 0;
    if (!j->counted) {
      j->counted = true;
      if (const int64_t r = d->tally.add(*j)) return d->error = r;
    }
    const uint32_t length = uint32_t(j->result);
    const size_t take = std::min(size_t(length - d->sent), out->size - out->pos);
    copy(dst + out->pos, j->out + d->sent, take);
    out->pos += take;
    d->sent += uint32_t(take);
    if (d->sent < length) return length - d->sent;
    d->sent = 0;
    d->crew.pop();
  }
  return 0;
}

// Room in the ring for the block whose word was just read.
int64_t make_room(frame_decoder* d, tolvarine_output* out) {
  while (d->crew.full()) {
    if (const int64_t r = deliver(d, out, true)) return r;
  }
  return 0;
}

// The frame's end, once its blocks are all given to the caller.
int64_t end_of_frame(frame_decoder* d) {
  if (const int64_t r = d->tally.end(d->word_at, true, d->content_checksum, d->field_at)) {
    return d->error = r;
  }
  d->whole = true;
  start_field(d, tolvarine_frame_decoder::magic, 4);
  return 0;
}

void give_data(frame_decoder* d, uint32_t check) {
  decode_job& j = d->crew.tail_job();
  const uint32_t s = d->crew.slot(d->crew.given());
  j.in = d->inputs[s];
  j.out = d->outputs[s];
  j.stored_size = d->stored_size;
  j.room = most_content(d->frame.format, d->stored, d->stored_size, d->block_size);
  j.block_size = d->block_size;
  j.check = check;
  j.word_at = d->word_at;
  j.format = d->frame.format;
  j.stored = d->stored;
  j.has_check = (d->frame.flags & has_block_checksums) != 0;
  j.hashed = (d->frame.flags & (has_block_checksums | has_content_checksum)) != 0;
  j.last = false;
  j.counted = false;
  d->crew.give();
  d->unfollowed = true;
}

// Acts on a fixed field once it is whole. 0, or an error of the parse.
int64_t field_done(frame_decoder* d) {
  using k = tolvarine_frame_decoder;
  const uint8_t* f = d->field;
  switch (d->part) {
    case k::magic:
      if (std::memcmp(f, frame_magic, 4) == 0) {
        d->part = k::header;
        d->need = header_start;
      } else {
        d->part = k::skippable_size;
        d->need = skippable_header;
      }
      return 0;
    case k::header: {
      if (d->need == header_start) {
        const int64_t size = header_length(f, d->field_at);
        if (size < 0) return size;
        d->need = uint32_t(size);
        return 0;
      }
      const int64_t r = read_header(f, d->need, d->field_at, d->frame);
      if (r < 0) return r;
      d->block_size = 1u << d->frame.block_log;
      if (const int64_t refused = plan_blocks(d)) return refused;
      d->any_frame = true;
      d->tally.start(d->frame);
      d->whole = false;
      start_field(d, k::word, block_word_size);
      return 0;
    }
    case k::skippable_size:
      d->skip_left = get32(f + 4);
      d->part = k::skipping;
      return 0;
    case k::word: {
      uint32_t size;
      bool stored;
      if (!read_word(f, d->block_size, size, stored)) {
        follow(d, true);
        return error_code(malformed_stream, d->field_at);
      }
      follow(d, size == 0);
      d->word_at = d->field_at;
      if (size == 0) {
        const bool checked = (d->frame.flags & has_content_checksum) != 0;
        start_field(d, k::content_check, checked ? content_checksum_size : 0);
        d->content_checksum = 0;
        return 0;
      }
      d->stored_size = size;
      d->stored = stored;
      d->data_have = 0;
      d->part = k::data;
      return 0;
    }
    case k::block_check:
      give_data(d, get32(f));
      start_field(d, k::word, block_word_size);
      return 0;
    case k::content_check: d->content_checksum = d->need != 0 ? get64(f) : 0; return 0;
    default: return 0;
  }
}

int64_t decode_frames(frame_decoder* d, tolvarine_output* out, tolvarine_input* in) {
  using k = tolvarine_frame_decoder;
  if (d->error != 0) return d->error;
  if (d->ended) return 0;
  const uint8_t* src = static_cast<const uint8_t*>(in->src);
  for (;;) {
    if (const int64_t r = deliver(d, out, false)) return r;
    if (d->pending != 0) {
      if (const int64_t r = deliver(d, out, true)) return r;
      return d->error = d->pending;
    }
    // A frame's end waits for its blocks, and a block's bytes for a slot.
    if (d->part == k::content_check && d->have == d->need) {
      if (const int64_t r = deliver(d, out, true)) return r;
      if (const int64_t r = end_of_frame(d)) return r;
      if (d->single) {
        d->ended = true;
        return 0;
      }
      continue;
    }
    if (d->part == k::data && d->data_have == 0) {
      if (const int64_t r = make_room(d, out)) return r;
      if (!hold_block(d)) return d->error = error_code(out_of_memory);
    }
    if (in->pos == in->size) break;
    const size_t left = in->size - in->pos;
    if (d->part == k::skipping) {
      const size_t take = size_t(std::min<uint64_t>(d->skip_left, left));
      in->pos += take;
      d->offset += take;
      d->skip_left -= take;
      if (d->skip_left == 0) {
        d->whole = true;
        start_field(d, k::magic, 4);
      }
      continue;
    }
    if (d->part == k::data) {
      uint8_t* slot = d->inputs[d->crew.slot(d->crew.given())];
      const size_t take = std::min(size_t(d->stored_size - d->data_have), left);
      copy(slot + d->data_have, src + in->pos, take);
      in->pos += take;
      d->offset += take;
      d->data_have += uint32_t(take);
      if (d->data_have == d->stored_size) {
        if (d->frame.flags & has_block_checksums) {
          start_field(d, k::block_check, block_check_size);
        } else {
          give_data(d, 0);
          start_field(d, k::word, block_word_size);
        }
      }
      continue;
    }
    // A fixed field, a byte at a time up to its end: the magic is checked
    // as it comes, so that other data is refused at its first byte.
    const size_t take = std::min(size_t(d->need - d->have), left);
    copy(d->field + d->have, src + in->pos, take);
    if (d->part == k::magic && !magic_prefix(d->field, d->have + take)) {
      d->pending = error_code(not_a_frame, d->field_at);
      continue;
    }
    d->whole = false;
    in->pos += take;
    d->offset += take;
    d->have += uint32_t(take);
    if (d->have < d->need) continue;
    if (const int64_t r = field_done(d)) d->pending = r;
  }
  if (d->part == k::data) return d->stored_size - d->data_have;
  if (d->part == k::skipping) return int64_t(d->skip_left);
  if (d->whole && d->crew.empty()) return 0;
  return d->need > d->have ? d->need - d->have : 1;
}

int64_t finish_frames(frame_decoder* d, tolvarine_output* out) {
  tolvarine_input none = {nullptr, 0, 0};
  const int64_t r = decode_frames(d, out, &none);
  if (r < 0 || (r > 0 && out->pos == out->size)) return r;
  if (r == 0 && d->any_frame) return 0;
  // The input ends inside a frame, or before any but skippable ones.
  follow(d, true);
  if (const int64_t waiting = deliver(d, out, true)) return waiting;
  return d->error = error_code(frame_cut, d->offset);
}

}  // namespace

}  // namespace tolvarine

extern "C" {

uint64_t tolvarine_frame_compress_bound(uint64_t n) {
  const uint64_t extra = 8 * (n / (1u << smallest_block_log) + 1) + 64;
  return n > UINT64_MAX - extra ? 0 : n + extra;
}

int64_t tolvarine_frame_compress(const void* src, size_t n, void* dst, size_t capacity,
                                 const tolvarine_frame_options* options) {
  return compress_frame(src, n, dst, capacity, options);
}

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

// Sets *error, where the caller gave one, to result.
static void tell(int64_t* error, int64_t result) {
  if (error != nullptr) *error = result;
}

tolvarine_frame_encoder* tolvarine_frame_encoder_create(const tolvarine_frame_options* options,
                                                        int64_t* error) {
  frame_info f;
  unsigned threads;
  if (!frame_settings(options, f, threads)) {
    tell(error, error_code(bad_argument));
    return nullptr;
  }
  f.flags &= uint8_t(~has_content_size);
  tolvarine_frame_encoder* e = make_encoder(f, threads, 0, false);
  tell(error, e != nullptr ? 0 : error_code(out_of_memory));
  return e;
}

int64_t tolvarine_frame_encoder_compress(tolvarine_frame_encoder* e, tolvarine_output* out,
                                         tolvarine_input* in) {
  if (e == nullptr || in == nullptr || !good_pieces(out, in)) return error_code(bad_argument);
  return encode_pieces(e, out, in);
}

int64_t tolvarine_frame_encoder_flush(tolvarine_frame_encoder* e, tolvarine_output* out) {
  if (e == nullptr || !good_pieces(out, nullptr)) return error_code(bad_argument);
  return end_pieces(e, out, false);
}

int64_t tolvarine_frame_encoder_finish(tolvarine_frame_encoder* e, tolvarine_output* out) {
  if (e == nullptr || !good_pieces(out, nullptr)) return error_code(bad_argument);
  return end_pieces(e, out, true);
}

void tolvarine_frame_encoder_reset(tolvarine_frame_encoder* e) {
  if (e != nullptr) reset_encoder(e);
}

void tolvarine_frame_encoder_free(tolvarine_frame_encoder* e) { free_encoder(e); }

tolvarine_frame_decoder* tolvarine_frame_decoder_create(
    const tolvarine_frame_decoder_options* options, int64_t* error) {
  tolvarine_frame_decoder_options o = TOLVARINE_FRAME_DECODER_OPTIONS_INIT;
  if (!read_options(options, o)) {
    tell(error, error_code(bad_argument));
    return nullptr;
  }
  const uint64_t limit = o.memory_limit != 0 ? o.memory_limit : TOLVARINE_FRAME_MEMORY_DEFAULT;
  tolvarine_frame_decoder* d = make_decoder(crew_threads(o.threads), limit, o.single_frame != 0);
  tell(error, d != nullptr ? 0 : error_code(out_of_memory));
  return d;
}

int64_t tolvarine_frame_decoder_decompress(tolvarine_frame_decoder* d, tolvarine_output* out,
                                           tolvarine_input* in) {
  if (d == nullptr || in == nullptr || !good_pieces(out, in)) return error_code(bad_argument);
  return decode_frames(d, out, in);
}

int64_t tolvarine_frame_decoder_finish(tolvarine_frame_decoder* d, tolvarine_output* out) {
  if (d == nullptr || !good_pieces(out, nullptr)) return error_code(bad_argument);
  return finish_frames(d, out);
}

int tolvarine_frame_decoder_ended(const tolvarine_frame_decoder* d) {
  return d != nullptr && d->ended;
}

void tolvarine_frame_decoder_reset(tolvarine_frame_decoder* d) {
  if (d != nullptr) reset_decoder(d);
}

void tolvarine_frame_decoder_free(tolvarine_frame_decoder* d) { free_decoder(d); }

}  // extern "C"
