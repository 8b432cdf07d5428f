// One format's entry points. They have the same shape for every format, so
// they are one template: its encoders bind the greedy loop to the format's
// plug-ins, and its decoders run the format's own loops, which the format's
// source gives in decoder_of<format> before it instantiates codec<format>.
#pragma once

#include <cstdint>

#include "codec/core.h"
#include "codec/decoder_loops.h"
#include "codec/progress.h"

namespace tolvarine {

// A format's decoder loops (decoder_loops.h): block_unit, near_unit and
// checked_unit, its units of the fast loop; copying and counting, its
// checking loop with and without writing the output; and token_length, the
// stream bytes of the token whose first byte is given.
template <class Format>
struct decoder_of;

template <class Format>
struct codec {
  // Writes the stream of in[0, size) to out, which holds compress_bound(size)
  // bytes, and returns its length; size is at most decoded_capacity. The
  // first form keeps the window index on the stack (up to 704 KiB), the
  // others in work, compress_work_size bytes aligned as malloc aligns; the
  // last tells progress of every 128 KiB.
  static uint32_t compress_buffer(const uint8_t* in, uint32_t size, uint8_t* out);
  static uint32_t compress_buffer(const uint8_t* in, uint32_t size, uint8_t* out, void* work);
  static uint32_t compress_buffer(const uint8_t* in, uint32_t size, uint8_t* out, void* work,
                                  const progress_sink& progress);

  // A stream of the same format at a level (parse_level in levels.h: 1
  // fastest to 4 exact, whose stream is compress_buffer's), with work of
  // level_work_size bytes aligned as malloc aligns. Every level's stream
  // decodes with the decoders below. The fast levels (1 and 2) may give up
  // on data that does not compress: they then return size, and out holds
  // nothing of use.
  static uint32_t compress_level(const uint8_t* in, uint32_t size, uint8_t* out, void* work,
                                 unsigned level);

  // The same stream, found on up to threads threads (0: one per processor).
  static uint32_t compress_parallel(const uint8_t* in, uint32_t size, uint8_t* out,
                                    unsigned threads);

  // Decodes the stream in[0, size) into out[0, capacity) (capacity at most
  // decoded_capacity, which the first form takes) and returns the decoded
  // length, or malformed_at(offset of the first token that cannot be
  // decoded); nothing is written for that token or after it.
  static uint32_t decompress_buffer(const uint8_t* in, uint32_t size, uint8_t* out);
  static uint32_t decompress_buffer(const uint8_t* in, uint32_t size, uint8_t* out,
                                    uint32_t capacity);

  // What decompress_buffer would return, found without writing anything.
  static uint32_t decoded_size(const uint8_t* in, uint32_t size);

  // Decodes from at, where the output before at.o is all of the stream's
  // output so far or its last window at least. False at the first bad token,
  // with at there: nothing is written for it.
  static bool decode_piece(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                           position& at);

  // The same check from at without writing anything, with the room of a
  // capacity.
  static bool count_piece(const uint8_t* in, uint32_t size, uint32_t capacity, position& at);

  // Whether the token at at, where the output before at.o is the stream's,
  // is whole and valid, whatever the room.
  static bool token_decodes(const uint8_t* in, uint32_t size, position at);
};

}  // namespace tolvarine
