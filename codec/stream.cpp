// The streaming encoders and decoders behind the C interface. Each is one
// heap block, allocated without being cleared: nothing in it is read before
// it is written. The codecs inside it allocate nothing more.
#include "codec/stream.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include "codec/formats.h"
#include "codec/overlap.h"
#include "tolvarine.h"

using namespace tolvarine;

// Each format gets a struct of its own, so the C interface can tell its handles apart by type,
// even where two decoders have the same window. The templates below reach the codec inside by the
// member names e and d, so both names must stay the same here and there. ID goes unused; it is
// taken because the format list passes it.
#define TOLVARINE_STREAM_TYPES(F, ID)         \
  struct tolvarine_##F##_encoder {            \
    stream_encoder<F::format> e;              \
  };                                          \
  struct tolvarine_##F##_decoder {            \
    stream_decoder<F::format::window_size> d; \
  };
TOLVARINE_FORMATS(TOLVARINE_STREAM_TYPES)

// The sizes the header gives.
static_assert(sizeof(tolvarine_b_encoder) <= 962 * 1024 &&
                  sizeof(tolvarine_pp_encoder) <= 898 * 1024 &&
                  sizeof(tolvarine_pp7_encoder) <= 277 * 1024,
              "encoders as large as the header says");
// A decoder's buffer is its window plus stream_input_room, 4 * 65536 bytes or 256 KiB. A bound of
// 273 KiB thus leaves 17 KiB for window, carry and counters, and 257 KiB leaves 1 KiB.
static_assert(sizeof(tolvarine_b_decoder) <= 273 * 1024 &&
                  sizeof(tolvarine_pp_decoder) <= 273 * 1024 &&
                  sizeof(tolvarine_pp7_decoder) <= 257 * 1024,
              "decoders as large as the header says");

namespace tolvarine {

namespace {

template <class T>
T* create() {
  // Plain malloc serves only up to this alignment, so a finder state that asks for more stops the
  // build here.
  static_assert(alignof(T) <= alignof(std::max_align_t), "malloc's alignment suffices");
  void* block = std::malloc(sizeof(T));
  // T without parentheses leaves the large arrays as malloc gave them; T() could clear the whole
  // block first.
  return block == nullptr ? nullptr : new (block) T;
}

template <class T>
T* create_encoder() {
  T* e = create<T>();
  // The reset writes the counters and flags but not the index: started is false, which makes
  // encode_pieces start the index before it first extends it.
  if (e != nullptr) reset_encoder(e->e);
  return e;
}

template <class T>
T* create_decoder() {
  T* d = create<T>();
  // With o, sent and carried at 0, no byte of the buffer or the carry counts as held, so neither
  // needs clearing.
  if (d != nullptr) reset_decoder(d->d);
  return d;
}

stream_pieces pieces(tolvarine_output* out, const tolvarine_input* in) {
  // A null in leaves src_pos and src_size both 0, which the loops read as input used up; flush and
  // finish rely on it. out is read untested, so good_pieces has to come first.
  stream_pieces p = {};
  if (in != nullptr) {
    p.src = static_cast<const uint8_t*>(in->src);
    p.src_size = in->size;
    p.src_pos = in->pos;
  }
  p.dst = static_cast<uint8_t*>(out->dst);
  p.dst_size = out->size;
  p.dst_pos = out->pos;
  return p;
}

// The codecs work on a copy of the positions, so the caller sees progress only through this call.
void advance(const stream_pieces& p, tolvarine_output* out, tolvarine_input* in) {
  if (in != nullptr) in->pos = p.src_pos;
  out->pos = p.dst_pos;
}

template <class T>
int64_t encode(T* e, tolvarine_output* out, tolvarine_input* in, encode_end end) {
  if (e == nullptr || !good_pieces(out, in)) return error_code(bad_argument);
  // New input after the end waits for a reset.
  if (e->e.done && in != nullptr && in->pos < in->size) return error_code(already_finished);
  stream_pieces p = pieces(out, in);
  // The count covers only bytes already staged, at most staging_room, not all that is still to
  // come. If finishing makes 300 bytes and the output has room for 100, this returns 200; a
  // repeated call with that room drains them and returns 0.
  const size_t waiting = encode_pieces(e->e, p, end);
  advance(p, out, in);
  return int64_t(waiting);
}

template <uint32_t (*token_length)(uint32_t), uint32_t (*token_output)(uint32_t),
          bool (*piece)(const uint8_t*, uint32_t, uint8_t*, uint32_t, position&), class T>
int64_t decode(T* d, tolvarine_output* out, tolvarine_input* in, bool finishing) {
  if (d == nullptr || !good_pieces(out, in)) return error_code(bad_argument);
  stream_pieces p = pieces(out, in);
  const int64_t result = decode_pieces<token_length, token_output, piece>(d->d, p, finishing);
  // Positions are handed back even when result is an error, since the output before a bad token
  // has been given by then. The error stays in the decoder, and later calls decode nothing until a
  // reset.
  advance(p, out, in);
  return result;
}

}  // namespace

}  // namespace tolvarine

extern "C" {

// Compress and decompress refuse a null in, because null is how flush and finish say that no input
// comes. A decoder's finish turns a waiting cut token into an error: with 3 of 5 bytes carried
// from offset 100, bad becomes 101 and offset 100 is reported. Free runs no destructor, so the
// structs must not come to own anything that needs one.
#define TOLVARINE_STREAM_CALLS(F, ID)                                                           \
  tolvarine_##F##_encoder* tolvarine_##F##_encoder_create(void) {                               \
    return create_encoder<tolvarine_##F##_encoder>();                                           \
  }                                                                                             \
  int64_t tolvarine_##F##_encoder_compress(tolvarine_##F##_encoder* e, tolvarine_output* out,   \
                                           tolvarine_input* in) {                               \
    if (in == nullptr) return error_code(bad_argument);                                         \
    return encode(e, out, in, encode_end::more);                                                \
  }                                                                                             \
  int64_t tolvarine_##F##_encoder_flush(tolvarine_##F##_encoder* e, tolvarine_output* out) {    \
    return encode(e, out, nullptr, encode_end::flush);                                          \
  }                                                                                             \
  int64_t tolvarine_##F##_encoder_finish(tolvarine_##F##_encoder* e, tolvarine_output* out) {   \
    return encode(e, out, nullptr, encode_end::finish);                                         \
  }                                                                                             \
  void tolvarine_##F##_encoder_reset(tolvarine_##F##_encoder* e) {                              \
    if (e != nullptr) reset_encoder(e->e);                                                      \
  }                                                                                             \
  void tolvarine_##F##_encoder_free(tolvarine_##F##_encoder* e) { std::free(e); }               \
  tolvarine_##F##_decoder* tolvarine_##F##_decoder_create(void) {                               \
    return create_decoder<tolvarine_##F##_decoder>();                                           \
  }                                                                                             \
  int64_t tolvarine_##F##_decoder_decompress(tolvarine_##F##_decoder* d, tolvarine_output* out, \
                                             tolvarine_input* in) {                             \
    if (in == nullptr) return error_code(bad_argument);                                         \
    return decode<F::token_length, F::token_output, codec<F::format>::decode_piece>(d, out, in, \
                                                                                    false);     \
  }                                                                                             \
  int64_t tolvarine_##F##_decoder_finish(tolvarine_##F##_decoder* d, tolvarine_output* out) {   \
    return decode<F::token_length, F::token_output, codec<F::format>::decode_piece>(            \
        d, out, nullptr, true);                                                                 \
  }                                                                                             \
  void tolvarine_##F##_decoder_reset(tolvarine_##F##_decoder* d) {                              \
    if (d != nullptr) reset_decoder(d->d);                                                      \
  }                                                                                             \
  void tolvarine_##F##_decoder_free(tolvarine_##F##_decoder* d) { std::free(d); }
TOLVARINE_FORMATS(TOLVARINE_STREAM_CALLS)

}  // extern "C"
