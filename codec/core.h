// The limits and types that every part of the codecs shares. They are the
// library's own: the public header states the few a caller needs, and the
// C interface checks that the two agree.
#pragma once

#include <cstdint>

namespace tolvarine {

// Largest decoded length: 1 GiB.
constexpr uint32_t decoded_capacity = 1073741824;

// Streams are below 2 GiB, so an offset into one fits in 31 bits.
constexpr uint32_t max_stream_size = 0x7FFFFFFFu;

// Longest run of literals behind one run header.
constexpr uint32_t longest_literal_run = 127;

// Decoded data is at most 1 GiB, which leaves the top bit of a decoder's
// result free to flag a malformed stream.
constexpr uint32_t malformed_flag = 0x80000000u;

inline uint32_t malformed_at(uint32_t offset) { return malformed_flag | offset; }
inline bool is_malformed(uint32_t result) { return (result & malformed_flag) != 0; }
inline uint32_t bad_token_offset(uint32_t result) { return result & ~malformed_flag; }

// Longest stream the encoder writes for n input bytes, before the seven-bit
// format's pad byte: every byte a literal, one run header per 127.
inline uint64_t worst_case_stream_size(uint64_t n) { return n + (n + 126) / 127; }

// Room every format's encoder may use for n input bytes.
inline uint64_t compress_bound(uint64_t n) { return worst_case_stream_size(n) + 1; }

// Bytes of the work area that holds an encoder's window index.
constexpr uint32_t compress_work_size = 712 * 1024;

// Bytes of the work area of an encoder at any level: the nearest level's
// tables grow past the window index's for long inputs.
constexpr uint32_t level_work_size = 2240 * 1024;
static_assert(level_work_size >= compress_work_size,
              "every level takes the exact parse's work area");

// The kinds of failure the C interface tells apart; tolvarine.h names them
// and c_interface.cpp checks that the two agree.
enum fault : uint32_t {
  no_error = 0,
  malformed_stream = 1,
  output_room = 2,
  one_call_limit = 3,
  bad_argument = 4,
  out_of_memory = 5,
  already_finished = 6,
  frame_cut = 7,
  checksum_mismatch = 8,
  not_a_frame = 9,
  unsupported_frame = 10,
  memory_limit_passed = 11,
  unknown_error = 15,
};

// An error code: negative, with the kind in its low four bits and the stream
// offset of the token it concerns above them.
inline int64_t error_code(fault kind, uint64_t offset = 0) {
  return -int64_t((offset << 4) | kind);
}

// A place in a stream being decoded.
struct position {
  uint32_t i;  // in the stream
  uint32_t o;  // in the output
};

}  // namespace tolvarine
