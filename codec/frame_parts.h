// What the frame coders share: each format's calls by its number in a
// frame, the header's fields, and a block's decoding and the checks made
// of it as blocks are taken back in order. The layout itself is frame.h.
//
// Every block of a frame is coded on its own, so a crew of threads (see
// block_crew.h) codes them while the calling thread walks the frame and
// writes or checks what comes back, in order. Whatever the threads, the
// same blocks are coded with the same calls and taken back in the same
// order, so the bytes written and the first error reported never depend on
// them.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/block_hash.h"
#include "codec/core.h"
#include "codec/frame.h"
#include "tolvarine.h"

// The content checksum over the blocks' hashes is xxHash's own, inlined, so
// the library needs nothing beside it and every target hashes alike.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tolvarine {

// A format's calls, by its number in the frame.
struct format_calls {
  bool (*decode)(const uint8_t*, uint32_t, uint8_t*, uint32_t, position&);
  bool (*count)(const uint8_t*, uint32_t, uint32_t, position&);
  uint32_t (*compress)(const uint8_t*, uint32_t, uint8_t*, void*, unsigned level);
  uint32_t max_expansion;  // the most output bytes one stream byte decodes to
};
extern const format_calls frame_formats[];
constexpr uint32_t format_count = TOLVARINE_FORMAT_COUNT;

// memcpy for pieces that may be empty, where a caller's pointer may be null.
inline void copy(uint8_t* to, const uint8_t* from, size_t n) {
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
// An earlier size, from a header before the struct grew, is taken too, its
// later members left at their defaults.
template <class Options>
bool read_options(const Options* given, Options& o, size_t earlier_size = sizeof(Options)) {
  if (given == nullptr) return true;
  constexpr size_t largest_known = 4096;  // a size past this is not a struct's
  size_t size;
  std::memcpy(&size, given, sizeof size);
  if (size == earlier_size && size < sizeof(Options)) {
    std::memcpy(&o, given, size);
    o.size = sizeof(Options);
    return true;
  }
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
  uint8_t level;  // the encoder's parse level, which the header does not hold
};

// Whether p[0, n), n < 4, may be the start of a magic number.
bool magic_prefix(const uint8_t* p, uint64_t n);

// The size of the header at p[0, n), n at least header_start, from its
// version and flags; an error where either is one this library does not
// read.
int64_t header_length(const uint8_t* p, uint64_t base);

// Reads the header at p[0, n), which starts with the frame magic; base is
// its offset in the frames' bytes. The checksum is checked before the
// format and the block size, so that a damaged byte reads as damage and
// only a sound header of a later kind as unsupported.
int64_t read_header(const uint8_t* p, uint64_t n, uint64_t base, frame_info& f);

// Writes a frame's header at p and returns its length.
uint32_t write_header(uint8_t* p, const frame_info& f);

// What starts at p[0, n), n > 0: a frame (1), a skippable frame (2) or an
// error. A skippable frame's size goes in skip.
int64_t frame_kind(const uint8_t* p, uint64_t n, uint64_t base, uint64_t& skip);

// ---- Blocks ----

// The most content a block of `stored` bytes can hold: a stream decodes to
// at most its format's largest expansion times its length.
inline uint32_t most_content(uint8_t format, bool stored_as_is, uint32_t stored,
                             uint32_t block_size) {
  if (stored_as_is) return stored;
  const uint64_t most = uint64_t(stored) * frame_formats[format].max_expansion;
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

// Decodes a block on a crew's thread: its result, and its hash where it
// is hashed.
void decode_block(decode_job& j, unsigned, void*);

// Reads a block's word at p (4 bytes there): false for a word no encoder
// writes, a size of 0 with the stored bit or more than a block.
inline bool read_word(const uint8_t* p, uint32_t block_size, uint32_t& size, bool& stored) {
  const uint32_t word = get32(p);
  stored = (word & stored_block) != 0;
  size = word & ~stored_block;
  return size != 0 ? size <= block_size : !stored;
}

// The content checksum, fed with each block's hash in order.
struct content_hash {
  XXH3_state_t state;
  void reset() { XXH3_64bits_reset(&state); }
  void add(uint64_t block_hash);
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

// Sets *error, where the caller gave one, to result.
inline void tell(int64_t* error, int64_t result) {
  if (error != nullptr) *error = result;
}

}  // namespace tolvarine
