// What every token format shares: the buffer contract between the driver and
// the codecs, and the way a decoder reports a malformed stream.
//
// Streams carry no header, so the decoder cannot know the decoded length in
// advance; the driver hands it a buffer of the full capacity. Decoded data is
// at most 1 GiB, which leaves the top bit of the returned length free to flag
// a malformed stream together with the offset of its first bad token.
#pragma once

#include <cstdint>

namespace tolvarine {

// Bytes behind every stream and output buffer whose contents are not data.
constexpr uint32_t slack_size = 512;

// Largest decoded length; the decoders never write past it.
constexpr uint32_t decoded_capacity = 1u << 30;

// Streams are files below 2 GiB, so an offset into one fits in 31 bits.
constexpr uint32_t max_stream_size = 0x7FFFFFFFu;

constexpr uint32_t longest_literal_run = 127;

constexpr uint32_t malformed_flag = 0x80000000u;

// Returned by a decoder that stopped at the token starting at stream offset i.
inline uint32_t malformed_at(uint32_t i) { return malformed_flag | i; }
inline bool is_malformed(uint32_t result) { return (result & malformed_flag) != 0; }
inline uint32_t bad_token_offset(uint32_t result) { return result & ~malformed_flag; }

// Longest stream the encoder loop can write for n input bytes, before the
// seven-bit format's pad byte: every byte a literal, one header per 127.
inline uint64_t worst_case_stream_size(uint64_t n) { return n + (n + 126) / 127; }

}  // namespace tolvarine
