// Tolvarine's C++ interface: the C interface of tolvarine.h in a namespace
// per format, and its streaming encoders and decoders as classes that own
// their state. C++11 or later, with exceptions or without. Everything here
// is inline over the C functions, so the library exports those alone.
//
// For each format F in b, pp and pp7, namespace tolvarine::F holds:
//   compress(src, n, dst)                   tolvarine_F_compress
//   compress_parallel(src, n, dst, threads) tolvarine_F_compress_parallel
//   decoded_size(src, n)                    tolvarine_F_decoded_size
//   decompress(src, n, dst, capacity)       tolvarine_F_decompress
//   encoder, decoder                        the streaming calls
// with the contracts and the results that tolvarine.h gives them, and the C
// header's tolvarine_compress_bound and TOLVARINE_DECODED_CAPACITY for every
// format; is_error, error_kind, error_offset and error_name take a result
// apart. Namespace tolvarine::frame holds the frame calls without their
// prefix: compress, decompress, decoded_size, read_header and compress_bound,
// and encoder (made from options, the defaults without) and decoder (made
// from a thread count, one without). Nothing prints, and nothing throws but
// a constructor.
#ifndef TOLVARINE_HPP
#define TOLVARINE_HPP

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "tolvarine.h"

namespace tolvarine {

inline bool is_error(int64_t result) { return tolvarine_is_error(result) != 0; }
inline tolvarine_error error_kind(int64_t result) { return tolvarine_error_kind(result); }
inline uint64_t error_offset(int64_t result) { return tolvarine_error_offset(result); }
inline const char* error_name(int64_t result) { return tolvarine_error_name(result); }

// Owns one encoder (Calls::compress) or decoder (Calls::decompress) of the
// C interface, with its calls as members. A constructor that cannot have
// the memory throws std::bad_alloc; built without exceptions, it leaves the
// object empty instead, which converts to false. They move but do not copy;
// a moved-from one may only be assigned to or destroyed.
template <class Calls>
class stream_state {
 public:
  template <class... Settings>
  explicit stream_state(Settings... settings) : state_(Calls::create(settings...)) {
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND)
    if (state_ == nullptr) throw std::bad_alloc();
#endif
  }
  ~stream_state() { Calls::destroy(state_); }
  stream_state(stream_state&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }
  stream_state& operator=(stream_state&& other) noexcept {
    typename Calls::state* mine = state_;
    state_ = other.state_;
    other.state_ = mine;
    return *this;
  }
  stream_state(const stream_state&) = delete;
  stream_state& operator=(const stream_state&) = delete;

  explicit operator bool() const { return state_ != nullptr; }
  void reset() { Calls::reset(state_); }

 protected:
  typename Calls::state* state_;
};

template <class Calls>
class basic_encoder : public stream_state<Calls> {
 public:
  using stream_state<Calls>::stream_state;
  int64_t compress(tolvarine_output& out, tolvarine_input& in) {
    return Calls::compress(this->state_, &out, &in);
  }
  int64_t flush(tolvarine_output& out) { return Calls::flush(this->state_, &out); }
  int64_t finish(tolvarine_output& out) { return Calls::finish(this->state_, &out); }
};

template <class Calls>
class basic_decoder : public stream_state<Calls> {
 public:
  using stream_state<Calls>::stream_state;
  int64_t decompress(tolvarine_output& out, tolvarine_input& in) {
    return Calls::decompress(this->state_, &out, &in);
  }
  int64_t finish(tolvarine_output& out) { return Calls::finish(this->state_, &out); }
};

// One namespace per format, each the same shape.
#define TOLVARINE_CXX_FORMAT(F, ID)                                                          \
  namespace F {                                                                              \
  inline int64_t compress(const void* src, size_t n, void* dst) {                            \
    return tolvarine_##F##_compress(src, n, dst);                                            \
  }                                                                                          \
  inline int64_t compress_parallel(const void* src, size_t n, void* dst, unsigned threads) { \
    return tolvarine_##F##_compress_parallel(src, n, dst, threads);                          \
  }                                                                                          \
  inline int64_t decoded_size(const void* src, size_t n) {                                   \
    return tolvarine_##F##_decoded_size(src, n);                                             \
  }                                                                                          \
  inline int64_t decompress(const void* src, size_t n, void* dst, size_t capacity) {         \
    return tolvarine_##F##_decompress(src, n, dst, capacity);                                \
  }                                                                                          \
  struct encoder_calls {                                                                     \
    using state = tolvarine_##F##_encoder;                                                   \
    static state* create() { return tolvarine_##F##_encoder_create(); }                      \
    static int64_t compress(state* e, tolvarine_output* out, tolvarine_input* in) {          \
      return tolvarine_##F##_encoder_compress(e, out, in);                                   \
    }                                                                                        \
    static int64_t flush(state* e, tolvarine_output* out) {                                  \
      return tolvarine_##F##_encoder_flush(e, out);                                          \
    }                                                                                        \
    static int64_t finish(state* e, tolvarine_output* out) {                                 \
      return tolvarine_##F##_encoder_finish(e, out);                                         \
    }                                                                                        \
    static void reset(state* e) { tolvarine_##F##_encoder_reset(e); }                        \
    static void destroy(state* e) { tolvarine_##F##_encoder_free(e); }                       \
  };                                                                                         \
  struct decoder_calls {                                                                     \
    using state = tolvarine_##F##_decoder;                                                   \
    static state* create() { return tolvarine_##F##_decoder_create(); }                      \
    static int64_t decompress(state* d, tolvarine_output* out, tolvarine_input* in) {        \
      return tolvarine_##F##_decoder_decompress(d, out, in);                                 \
    }                                                                                        \
    static int64_t finish(state* d, tolvarine_output* out) {                                 \
      return tolvarine_##F##_decoder_finish(d, out);                                         \
    }                                                                                        \
    static void reset(state* d) { tolvarine_##F##_decoder_reset(d); }                        \
    static void destroy(state* d) { tolvarine_##F##_decoder_free(d); }                       \
  };                                                                                         \
  using encoder = basic_encoder<encoder_calls>;                                              \
  using decoder = basic_decoder<decoder_calls>;                                              \
  }
TOLVARINE_FORMATS(TOLVARINE_CXX_FORMAT)
#undef TOLVARINE_CXX_FORMAT

namespace frame {
inline uint64_t compress_bound(uint64_t n) { return tolvarine_frame_compress_bound(n); }
inline int64_t compress(const void* src, size_t n, void* dst, size_t capacity,
                        const tolvarine_frame_options* options = nullptr) {
  return tolvarine_frame_compress(src, n, dst, capacity, options);
}
inline int64_t decompress(const void* src, size_t n, void* dst, size_t capacity,
                          const tolvarine_frame_decoder_options* options = nullptr) {
  return tolvarine_frame_decompress(src, n, dst, capacity, options);
}
inline int64_t decoded_size(const void* src, size_t n) {
  return tolvarine_frame_decoded_size(src, n);
}
inline int64_t decompress_bound(const void* src, size_t n) {
  return tolvarine_frame_decompress_bound(src, n);
}
inline int64_t compressed_size(const void* src, size_t n) {
  return tolvarine_frame_compressed_size(src, n);
}
// Bad options throw std::invalid_argument where exceptions are on; else the
// coder is empty, as for want of memory.
inline void refuse_options(int64_t error) {
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND)
  if (tolvarine_error_kind(error) == TOLVARINE_ERROR_ARGUMENT) {
    throw std::invalid_argument("tolvarine: bad frame options");
  }
#else
  (void)error;
#endif
}
inline int64_t read_header(const void* src, size_t n, tolvarine_frame_header& header) {
  return tolvarine_frame_read_header(src, n, &header);
}
struct encoder_calls {
  using state = tolvarine_frame_encoder;
  static state* create(const tolvarine_frame_options* options = nullptr) {
    int64_t error = 0;
    state* e = tolvarine_frame_encoder_create(options, &error);
    refuse_options(error);
    return e;
  }
  static int64_t compress(state* e, tolvarine_output* out, tolvarine_input* in) {
    return tolvarine_frame_encoder_compress(e, out, in);
  }
  static int64_t flush(state* e, tolvarine_output* out) {
    return tolvarine_frame_encoder_flush(e, out);
  }
  static int64_t finish(state* e, tolvarine_output* out) {
    return tolvarine_frame_encoder_finish(e, out);
  }
  static void reset(state* e) { tolvarine_frame_encoder_reset(e); }
  static void destroy(state* e) { tolvarine_frame_encoder_free(e); }
};
struct decoder_calls {
  using state = tolvarine_frame_decoder;
  static state* create(const tolvarine_frame_decoder_options* options = nullptr) {
    int64_t error = 0;
    state* d = tolvarine_frame_decoder_create(options, &error);
    refuse_options(error);
    return d;
  }
  static int64_t decompress(state* d, tolvarine_output* out, tolvarine_input* in) {
    return tolvarine_frame_decoder_decompress(d, out, in);
  }
  static int64_t finish(state* d, tolvarine_output* out) {
    return tolvarine_frame_decoder_finish(d, out);
  }
  static void reset(state* d) { tolvarine_frame_decoder_reset(d); }
  static void destroy(state* d) { tolvarine_frame_decoder_free(d); }
};
using encoder = basic_encoder<encoder_calls>;
using decoder = basic_decoder<decoder_calls>;
}  // namespace frame

}  // namespace tolvarine

#endif  // TOLVARINE_HPP
