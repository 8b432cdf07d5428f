// Plus-plus format (tolvarine-pp): 16-byte matches, else 4-byte ones, at
// distances up to 16,387; two-byte match words, one-byte run headers.
#pragma once

#include <cstdint>

namespace tolvarine::pp {

// out: worst_case_stream_size(size) bytes. Returns the stream length.
uint32_t compress_buffer(const uint8_t* in, uint32_t size, uint8_t* out);

// in: the stream followed by slack_size bytes; out: decoded_capacity bytes
// plus slack_size. Returns the decoded length, or malformed_at(offset).
uint32_t decompress_buffer(const uint8_t* in, uint32_t size, uint8_t* out);

}  // namespace tolvarine::pp
