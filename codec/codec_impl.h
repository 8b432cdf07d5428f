// The definitions of codec<Format>, included by each format's source alone,
// after its decoder_of<format>, so that each format's entry points are
// compiled once, beside its loops.
#pragma once

#include "codec/codec.h"
#include "codec/greedy.h"
#include "codec/parallel.h"

namespace tolvarine {

template <class Format>
uint32_t codec<Format>::compress_buffer(const uint8_t* in, uint32_t size, uint8_t* out) {
  return greedy_compress<Format>(in, size, out);
}

template <class Format>
uint32_t codec<Format>::compress_buffer(const uint8_t* in, uint32_t size, uint8_t* out,
                                        void* work) {
  return greedy_compress_in<Format>(in, size, out, work);
}

template <class Format>
uint32_t codec<Format>::compress_buffer(const uint8_t* in, uint32_t size, uint8_t* out, void* work,
                                        const progress_sink& progress) {
  return greedy_compress_in<Format>(in, size, out, work, reporting_progress{&progress});
}

template <class Format>
uint32_t codec<Format>::compress_parallel(const uint8_t* in, uint32_t size, uint8_t* out,
                                          unsigned threads) {
  return tolvarine::compress_parallel<Format>(in, size, out, threads);
}

template <class Format>
uint32_t codec<Format>::decompress_buffer(const uint8_t* in, uint32_t size, uint8_t* out,
                                          uint32_t capacity) {
  using loops = decoder_of<Format>;
  return decode<loops::near_unit, loops::far_unit, loops::copying>(in, size, out, capacity,
                                                                   Format::window_size);
}

template <class Format>
uint32_t codec<Format>::decompress_buffer(const uint8_t* in, uint32_t size, uint8_t* out) {
  return decompress_buffer(in, size, out, decoded_capacity);
}

template <class Format>
uint32_t codec<Format>::decoded_size(const uint8_t* in, uint32_t size) {
  position at = {0, 0};
  return decoder_of<Format>::counting(in, size, nullptr, decoded_capacity, at) ? at.o
                                                                               : malformed_at(at.i);
}

template <class Format>
bool codec<Format>::decode_piece(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                                 position& at) {
  using loops = decoder_of<Format>;
  return decode_from<loops::near_unit, loops::far_unit, loops::copying>(in, size, out, capacity, at,
                                                                        Format::window_size);
}

}  // namespace tolvarine
