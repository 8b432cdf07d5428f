// The definitions of codec<Format>, included by each format's source alone,
// which ends in TOLVARINE_CODEC_OF, so that each format's entry points are
// compiled once, beside its loops.
#pragma once

#include "codec/codec.h"
#include "codec/greedy.h"
#include "codec/levels.h"
#include "codec/parallel.h"

namespace tolvarine {

// Binds the codec's entry points to the shared encoder and decoder templates. The encoding calls
// hand their buffers straight to the greedy loop, the level encoder or the threaded one. The
// decoding calls take their loops from decoder_of<Format>, so that specialization must exist
// before these bodies are instantiated. A position carries the state of a decode: the loops move
// it along, and on failure it stays at the bad token, from which decoded_size builds its result
// and token_decodes starts its second look.
template <class Format>
uint32_t codec<Format>::compress_buffer(const uint8_t* in, uint32_t size, uint8_t* out) {
  return greedy_compress<Format>(in, size, out);
}

template <class Format>
uint32_t codec<Format>::compress_buffer(const uint8_t* in, uint32_t size, uint8_t* out,
                                        void* work) {
  // The caller owns work and frees it after the call, as compress_once does in the C interface.
  return greedy_compress_in<Format>(in, size, out, work);
}

template <class Format>
uint32_t codec<Format>::compress_buffer(const uint8_t* in, uint32_t size, uint8_t* out, void* work,
                                        const progress_sink& progress) {
  // Only the sink's address is handed on, so progress must stay alive until the call returns.
  return greedy_compress_in<Format>(in, size, out, work, reporting_progress{&progress});
}

template <class Format>
uint32_t codec<Format>::compress_level(const uint8_t* in, uint32_t size, uint8_t* out, void* work,
                                       unsigned level) {
  return compress_at_level<Format>(in, size, out, work, parse_level(level));
}

template <class Format>
uint32_t codec<Format>::compress_parallel(const uint8_t* in, uint32_t size, uint8_t* out,
                                          unsigned threads) {
  // The namespace must be spelled out: inside this member the plain name finds the member itself,
  // which hides the function template of the same name.
  return tolvarine::compress_parallel<Format>(in, size, out, threads);
}

template <class Format>
uint32_t codec<Format>::decompress_buffer(const uint8_t* in, uint32_t size, uint8_t* out,
                                          uint32_t capacity) {
  using loops = decoder_of<Format>;
  // The loops go in as template arguments so that they can be inlined. decode starts at {0, 0} and
  // lowers a capacity above 1 GiB to 1 GiB.
  return decode<loops::block_unit, loops::early_block_unit, loops::near_unit, loops::checked_unit,
                loops::copying, loops::tail_apart>(in, size, out, capacity, Format::window_size);
}

template <class Format>
uint32_t codec<Format>::decompress_buffer(const uint8_t* in, uint32_t size, uint8_t* out) {
  // No smaller room is known here, so out must be able to hold whatever the stream decodes to, up
  // to 1 GiB.
  return decompress_buffer(in, size, out, decoded_capacity);
}

template <class Format>
uint32_t codec<Format>::decoded_size(const uint8_t* in, uint32_t size) {
  position at = {0, 0};
  // On failure at.i is the bad token's offset: a bad token at offset 5 gives 0x80000005. A good
  // length is at most 0x40000000, so the two cannot be confused.
  return count_piece(in, size, decoded_capacity, at) ? at.o : malformed_at(at.i);
}

template <class Format>
bool codec<Format>::count_piece(const uint8_t* in, uint32_t size, uint32_t capacity, position& at) {
  // The counting loop writes no output, which is why out may be null here. Its stop position lies
  // beyond any stream offset, so it runs to the end or to the first bad token.
  return decoder_of<Format>::counting(in, size, nullptr, capacity, at, to_the_end);
}

// Takes at by value, so the caller's position still names the token after the check.
template <class Format>
bool codec<Format>::token_decodes(const uint8_t* in, uint32_t size, position at) {
  // At the end of the stream there is no token to judge, and in[at.i] below would read past the
  // input.
  if (at.i >= size) return false;
  // The stream cut after the token, which is then the last one checked.
  const uint64_t end = uint64_t(at.i) + decoder_of<Format>::token_length(in[at.i]);
  // With size 100 and a token at 90, a length of 4 cuts the stream at 94, so later tokens cannot
  // affect the answer. A length of 20 would end at 110, so the cut stays at 100 and the loop sees
  // an incomplete token.
  const uint32_t cut = end < size ? uint32_t(end) : size;
  // Kept because count_piece moves at.
  const uint32_t from = at.i;
  // With at.o at most 1 GiB, this capacity leaves about 3 GiB, so one token cannot fail for want
  // of room. The second test requires that a token was really passed.
  return count_piece(in, cut, 0xFFFFFFFFu, at) && at.i > from;
}

template <class Format>
bool codec<Format>::decode_piece(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                                 position& at) {
  using loops = decoder_of<Format>;
  // Unlike decode, this does not lower capacity, so the caller keeps it within decoded_capacity.
  // Both outcomes store the position reached in at, from which a later call can go on.
  return decode_from<loops::block_unit, loops::early_block_unit, loops::near_unit,
                     loops::checked_unit, loops::copying, loops::tail_apart>(
      in, size, out, capacity, at, Format::window_size);
}

}  // namespace tolvarine

// Binds format F's loops, which its source names block_unit<early>,
// checked_unit<early> and decode_rest<copying> in namespace F, with
// decode_tail_apart (see decode_last_apart), and compiles its decoding entry
// points. The encoding ones are compiled apart, in encoders.cpp, so that a
// change to an encoder moves no decoder's code: where the compiler lays a
// decoder's loops changed its speed by up to a twentieth.
#define TOLVARINE_CODEC_OF(F)                                                                 \
  namespace tolvarine {                                                                       \
  template <>                                                                                 \
  struct decoder_of<F::format> {                                                              \
    static constexpr fast_unit_fn block_unit = F::block_unit<false>;                          \
    static constexpr fast_unit_fn early_block_unit = F::block_unit<true>;                     \
    static constexpr fast_unit_fn near_unit = F::checked_unit<true>;                          \
    static constexpr fast_unit_fn checked_unit = F::checked_unit<false>;                      \
    static constexpr decode_rest_fn copying = F::decode_rest<true>;                           \
    static constexpr decode_rest_fn counting = F::decode_rest<false>;                         \
    static constexpr uint32_t (*token_length)(uint32_t) = F::token_length;                    \
    static constexpr bool tail_apart = F::decode_tail_apart;                                  \
  };                                                                                          \
  template uint32_t codec<F::format>::decompress_buffer(const uint8_t*, uint32_t, uint8_t*);  \
  template uint32_t codec<F::format>::decompress_buffer(const uint8_t*, uint32_t, uint8_t*,   \
                                                        uint32_t);                            \
  template uint32_t codec<F::format>::decoded_size(const uint8_t*, uint32_t);                 \
  template bool codec<F::format>::decode_piece(const uint8_t*, uint32_t, uint8_t*, uint32_t,  \
                                               position&);                                    \
  template bool codec<F::format>::count_piece(const uint8_t*, uint32_t, uint32_t, position&); \
  template bool codec<F::format>::token_decodes(const uint8_t*, uint32_t, position);          \
  }

// Compiles format F's encoding entry points (encoders.cpp).
#define TOLVARINE_ENCODERS_OF(F, ID)                                                              \
  template uint32_t codec<F::format>::compress_buffer(const uint8_t*, uint32_t, uint8_t*);        \
  template uint32_t codec<F::format>::compress_buffer(const uint8_t*, uint32_t, uint8_t*, void*); \
  template uint32_t codec<F::format>::compress_buffer(const uint8_t*, uint32_t, uint8_t*, void*,  \
                                                      const progress_sink&);                      \
  template uint32_t codec<F::format>::compress_level(const uint8_t*, uint32_t, uint8_t*, void*,   \
                                                     unsigned);                                   \
  template uint32_t codec<F::format>::compress_parallel(const uint8_t*, uint32_t, uint8_t*,       \
                                                        unsigned);
