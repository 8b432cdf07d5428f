// Base format (tolvarine-b): 8-byte matches at distances 8 to 16,391, two-byte
// match tokens, one-byte run headers.
#pragma once

#include <cstdint>

namespace tolvarine::b {

// out: worst_case_stream_size(size) bytes. Returns the stream length.
uint32_t compress_buffer(const uint8_t* in, uint32_t size, uint8_t* out);

// in: the stream followed by slack_size bytes; out: decoded_capacity bytes
// plus slack_size. Returns the decoded length, or malformed_at(offset).
uint32_t decompress_buffer(const uint8_t* in, uint32_t size, uint8_t* out);

}  // namespace tolvarine::b
