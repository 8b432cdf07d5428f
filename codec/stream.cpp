// The streaming encoders and decoders behind the C interface. Each is one
// heap block, allocated without being cleared: nothing in it is read before
// it is written. The codecs inside it allocate nothing more.
#include "codec/stream.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include "codec/format_b.h"
#include "codec/format_pp.h"
#include "codec/format_pp7.h"
#include "tolvarine.h"

using namespace tolvarine;

struct tolvarine_b_encoder {
  stream_encoder<b::format> e;
};
struct tolvarine_pp_encoder {
  stream_encoder<pp::format> e;
};
struct tolvarine_pp7_encoder {
  stream_encoder<pp7::format> e;
};
struct tolvarine_b_decoder {
  stream_decoder<b::format::window_size> d;
};
struct tolvarine_pp_decoder {
  stream_decoder<pp::format::window_size> d;
};
struct tolvarine_pp7_decoder {
  stream_decoder<pp7::format::window_size> d;
};

// The sizes the header gives.
static_assert(sizeof(tolvarine_b_encoder) <= 962 * 1024 &&
                  sizeof(tolvarine_pp_encoder) <= 898 * 1024 &&
                  sizeof(tolvarine_pp7_encoder) <= 277 * 1024,
              "encoders as large as the header says");
static_assert(sizeof(tolvarine_b_decoder) <= 273 * 1024 &&
                  sizeof(tolvarine_pp_decoder) <= 273 * 1024 &&
                  sizeof(tolvarine_pp7_decoder) <= 257 * 1024,
              "decoders as large as the header says");

namespace tolvarine {

namespace {

template <class T>
T* create() {
  static_assert(alignof(T) <= alignof(std::max_align_t), "malloc's alignment suffices");
  void* block = std::malloc(sizeof(T));
  return block == nullptr ? nullptr : new (block) T;
}

template <class T>
T* create_encoder() {
  T* e = create<T>();
  if (e != nullptr) reset_encoder(e->e);
  return e;
}

template <class T>
T* create_decoder() {
  T* d = create<T>();
  if (d != nullptr) reset_decoder(d->d);
  return d;
}

stream_pieces pieces(tolvarine_output* out, const tolvarine_input* in) {
  stream_pieces p = {};
  if (in != nullptr) {
    p.src = static_cast<const uint8_t*>(in->src);
    p.src_size = in->size;
    p.src_pos = in->pos < in->size ? in->pos : in->size;
  }
  p.dst = static_cast<uint8_t*>(out->dst);
  p.dst_size = out->size;
  p.dst_pos = out->pos < out->size ? out->pos : out->size;
  return p;
}

void advance(const stream_pieces& p, tolvarine_output* out, tolvarine_input* in) {
  if (in != nullptr) in->pos = p.src_pos;
  out->pos = p.dst_pos;
}

template <class T>
size_t encode(T* e, tolvarine_output* out, tolvarine_input* in, bool finishing) {
  // New input after the end waits for a reset.
  if (e->e.done && in != nullptr && in->pos < in->size) return TOLVARINE_STREAM_ERROR;
  stream_pieces p = pieces(out, in);
  const size_t waiting = encode_pieces(e->e, p, finishing);
  advance(p, out, in);
  return waiting;
}

template <class T, uint32_t (*token_length)(uint32_t), uint32_t (*token_output)(uint32_t),
          bool (*piece)(const uint8_t*, uint32_t, uint8_t*, uint32_t, position&)>
int64_t decode(T* d, tolvarine_output* out, tolvarine_input* in, bool finishing) {
  stream_pieces p = pieces(out, in);
  const int64_t result = decode_pieces<token_length, token_output, piece>(d->d, p, finishing);
  advance(p, out, in);
  return result;
}

}  // namespace

}  // namespace tolvarine

extern "C" {

tolvarine_b_encoder* tolvarine_b_encoder_create(void) {
  return create_encoder<tolvarine_b_encoder>();
}
size_t tolvarine_b_encoder_compress(tolvarine_b_encoder* e, tolvarine_output* out,
                                    tolvarine_input* in) {
  return encode(e, out, in, false);
}
size_t tolvarine_b_encoder_finish(tolvarine_b_encoder* e, tolvarine_output* out) {
  return encode(e, out, nullptr, true);
}
void tolvarine_b_encoder_reset(tolvarine_b_encoder* e) { reset_encoder(e->e); }
void tolvarine_b_encoder_free(tolvarine_b_encoder* e) { std::free(e); }

tolvarine_b_decoder* tolvarine_b_decoder_create(void) {
  return create_decoder<tolvarine_b_decoder>();
}
int64_t tolvarine_b_decoder_decompress(tolvarine_b_decoder* d, tolvarine_output* out,
                                       tolvarine_input* in) {
  return decode<tolvarine_b_decoder, b::token_length, b::token_output, b::decode_piece>(d, out, in,
                                                                                        false);
}
int64_t tolvarine_b_decoder_finish(tolvarine_b_decoder* d, tolvarine_output* out) {
  return decode<tolvarine_b_decoder, b::token_length, b::token_output, b::decode_piece>(
      d, out, nullptr, true);
}
void tolvarine_b_decoder_reset(tolvarine_b_decoder* d) { reset_decoder(d->d); }
void tolvarine_b_decoder_free(tolvarine_b_decoder* d) { std::free(d); }

tolvarine_pp_encoder* tolvarine_pp_encoder_create(void) {
  return create_encoder<tolvarine_pp_encoder>();
}
size_t tolvarine_pp_encoder_compress(tolvarine_pp_encoder* e, tolvarine_output* out,
                                     tolvarine_input* in) {
  return encode(e, out, in, false);
}
size_t tolvarine_pp_encoder_finish(tolvarine_pp_encoder* e, tolvarine_output* out) {
  return encode(e, out, nullptr, true);
}
void tolvarine_pp_encoder_reset(tolvarine_pp_encoder* e) { reset_encoder(e->e); }
void tolvarine_pp_encoder_free(tolvarine_pp_encoder* e) { std::free(e); }

tolvarine_pp_decoder* tolvarine_pp_decoder_create(void) {
  return create_decoder<tolvarine_pp_decoder>();
}
int64_t tolvarine_pp_decoder_decompress(tolvarine_pp_decoder* d, tolvarine_output* out,
                                        tolvarine_input* in) {
  return decode<tolvarine_pp_decoder, pp::token_length, pp::token_output, pp::decode_piece>(
      d, out, in, false);
}
int64_t tolvarine_pp_decoder_finish(tolvarine_pp_decoder* d, tolvarine_output* out) {
  return decode<tolvarine_pp_decoder, pp::token_length, pp::token_output, pp::decode_piece>(
      d, out, nullptr, true);
}
void tolvarine_pp_decoder_reset(tolvarine_pp_decoder* d) { reset_decoder(d->d); }
void tolvarine_pp_decoder_free(tolvarine_pp_decoder* d) { std::free(d); }

tolvarine_pp7_encoder* tolvarine_pp7_encoder_create(void) {
  return create_encoder<tolvarine_pp7_encoder>();
}
size_t tolvarine_pp7_encoder_compress(tolvarine_pp7_encoder* e, tolvarine_output* out,
                                      tolvarine_input* in) {
  return encode(e, out, in, false);
}
size_t tolvarine_pp7_encoder_finish(tolvarine_pp7_encoder* e, tolvarine_output* out) {
  return encode(e, out, nullptr, true);
}
void tolvarine_pp7_encoder_reset(tolvarine_pp7_encoder* e) { reset_encoder(e->e); }
void tolvarine_pp7_encoder_free(tolvarine_pp7_encoder* e) { std::free(e); }

tolvarine_pp7_decoder* tolvarine_pp7_decoder_create(void) {
  return create_decoder<tolvarine_pp7_decoder>();
}
int64_t tolvarine_pp7_decoder_decompress(tolvarine_pp7_decoder* d, tolvarine_output* out,
                                         tolvarine_input* in) {
  return decode<tolvarine_pp7_decoder, pp7::token_length, pp7::token_output, pp7::decode_piece>(
      d, out, in, false);
}
int64_t tolvarine_pp7_decoder_finish(tolvarine_pp7_decoder* d, tolvarine_output* out) {
  return decode<tolvarine_pp7_decoder, pp7::token_length, pp7::token_output, pp7::decode_piece>(
      d, out, nullptr, true);
}
void tolvarine_pp7_decoder_reset(tolvarine_pp7_decoder* d) { reset_decoder(d->d); }
void tolvarine_pp7_decoder_free(tolvarine_pp7_decoder* d) { std::free(d); }

}  // extern "C"
