// The frame coders' shared parts; see frame_parts.h.
#include "codec/frame_parts.h"

#include <cstddef>

#include "codec/formats.h"
#include "codec/levels.h"

static_assert(TOLVARINE_FRAME_BLOCK_LOG_MIN == tolvarine::smallest_block_log &&
                  TOLVARINE_FRAME_BLOCK_LOG_MAX == tolvarine::largest_block_log &&
                  TOLVARINE_FRAME_BLOCK_LOG_DEFAULT == tolvarine::default_block_log,
              "the header's block sizes are the frames' own");
static_assert(TOLVARINE_FRAME_OPTIONS_SIZE_3_0 == offsetof(tolvarine_frame_options, level),
              "the options of 3.0 end where the level begins");
static_assert(int(tolvarine::parse_level::fastest) == TOLVARINE_LEVEL_FASTEST &&
                  int(tolvarine::parse_level::exact) == TOLVARINE_LEVEL_EXACT,
              "the header's levels are the encoders' own");

namespace tolvarine {

#define TOLVARINE_FRAME_CALLS(F, ID)                                \
  {&codec<F::format>::decode_piece, &codec<F::format>::count_piece, \
   &codec<F::format>::compress_level, F::max_expansion},
const format_calls frame_formats[] = {TOLVARINE_FORMATS(TOLVARINE_FRAME_CALLS)};
#undef TOLVARINE_FRAME_CALLS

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
    const format_calls& f = frame_formats[j.format];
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

// GCC follows xxHash's update into its paths for long inputs, which 8 bytes
// never take, and warns of reads past them that are never made.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
void content_hash::add(uint64_t block_hash) {
  uint8_t bytes[8];
  put64(bytes, block_hash);
  XXH3_64bits_update(&state, bytes, 8);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace tolvarine
