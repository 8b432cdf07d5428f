// Tolvarine: three whole-buffer LZSS codecs with byte-aligned token streams.
//
//   b    base format: 8-byte matches, 16,391-byte window
//   pp   plus-plus format: 16-byte matches, else 4-byte ones, 16,387-byte window
//   pp7  seven-bit format: 8-byte matches, 135-byte window, one-byte tokens
//
// A stream has no header, length or checksum, and nothing in it tells the
// formats apart: decode it with the format that wrote it.
//
// From C (C99 and later) this header declares the C interface alone; from
// C++ it declares the C interface and the tolvarine namespaces below it.
//
// The C interface, for each format F in b, pp and pp7:
// - tolvarine_F_compress(src, n, dst) writes the stream of src[0, n) to dst,
//   which holds tolvarine_compress_bound(n) bytes, and returns its length.
//   For n above TOLVARINE_DECODED_CAPACITY, or where its 712 KiB work area
//   cannot be allocated, it returns 0 and writes nothing; an empty input's
//   stream is empty too. It prints nothing.
// - tolvarine_F_decoded_size(src, n) returns the length the stream decodes
//   to, checking every token and writing nothing.
// - tolvarine_F_decompress(src, n, dst, capacity) decodes into dst[0,
//   capacity), which need not be initialised, and returns the decoded length.
// - For a malformed stream, or for decompress one that decodes to more than
//   capacity bytes, the decoding functions return -1 - offset, where offset
//   is the stream offset of the first token that cannot be decoded; nothing
//   is written for it or after it. A stream of 2 GiB or more counts as
//   malformed at offset 2,147,483,647.
// - tolvarine_F_compress_parallel(src, n, dst, threads) writes the same
//   bytes as tolvarine_F_compress, whatever threads is: the most threads to
//   use, 0 for one per online processor. It cuts the input into chunks of
//   1 MiB, finds each chunk's matches on its own thread and writes the
//   stream on the calling thread; an input under 2 MiB, or one where no
//   thread can be started, is coded on the calling thread alone. Beside the
//   input and dst it allocates, per thread, a work area of 712 KiB and 8 MiB
//   of found matches: at most the input, the bound and 32 MiB per thread
//   are resident. It returns 0 only where tolvarine_F_compress would.
// - Every function reads only src[0, n), and writes only dst[0, capacity)
//   when decoding and dst[0, tolvarine_compress_bound(n)) when compressing,
//   whatever the bytes of src: no buffer needs room past its end, so each
//   may end at the last byte its caller can touch, at an unmapped page or at
//   the end of a mapped file.
// - Every function is safe to call from any number of threads at once.
#ifndef TOLVARINE_H
#define TOLVARINE_H

#include <stddef.h>
#include <stdint.h>

#if defined(TOLVARINE_BUILDING) && defined(_WIN32)
#define TOLVARINE_API __declspec(dllexport)
#elif defined(TOLVARINE_BUILDING) && defined(__GNUC__)
#define TOLVARINE_API __attribute__((visibility("default")))
#else
#define TOLVARINE_API
#endif

// Largest decoded length: 1 GiB.
#define TOLVARINE_DECODED_CAPACITY 1073741824

#ifdef __cplusplus
extern "C" {
#endif

// Room tolvarine_F_compress needs for n input bytes; 0 for n above
// TOLVARINE_DECODED_CAPACITY.
TOLVARINE_API size_t tolvarine_compress_bound(size_t n);

TOLVARINE_API size_t tolvarine_b_compress(const void* src, size_t n, void* dst);
TOLVARINE_API int64_t tolvarine_b_decoded_size(const void* src, size_t n);
TOLVARINE_API int64_t tolvarine_b_decompress(const void* src, size_t n, void* dst, size_t capacity);
TOLVARINE_API size_t tolvarine_b_compress_parallel(const void* src, size_t n, void* dst,
                                                   unsigned threads);

TOLVARINE_API size_t tolvarine_pp_compress(const void* src, size_t n, void* dst);
TOLVARINE_API int64_t tolvarine_pp_decoded_size(const void* src, size_t n);
TOLVARINE_API int64_t tolvarine_pp_decompress(const void* src, size_t n, void* dst,
                                              size_t capacity);
TOLVARINE_API size_t tolvarine_pp_compress_parallel(const void* src, size_t n, void* dst,
                                                    unsigned threads);

TOLVARINE_API size_t tolvarine_pp7_compress(const void* src, size_t n, void* dst);
TOLVARINE_API int64_t tolvarine_pp7_decoded_size(const void* src, size_t n);
TOLVARINE_API int64_t tolvarine_pp7_decompress(const void* src, size_t n, void* dst,
                                               size_t capacity);
TOLVARINE_API size_t tolvarine_pp7_compress_parallel(const void* src, size_t n, void* dst,
                                                     unsigned threads);

// Streams in pieces. For each format F, an encoder and a decoder take their
// input and give their output in pieces of any size, from 0 bytes up, and
// write and read exactly the bytes of the one-call functions, however the
// input and the output are cut; a stream may be of any length, past 4 GiB
// too. Each is one heap block of a fixed size whatever the stream's length:
//
//   encoder: b 962 KiB, pp 898 KiB, pp7 277 KiB (the window index, and
//            256 KiB of input: the window behind the parse and what follows)
//   decoder: b and pp 273 KiB, pp7 257 KiB (256 KiB of output and a window)
//
// and nothing else is allocated. One is used by one thread at a time; any
// number may work at once.
//
// An input piece is src[pos, size), an output piece dst[pos, size); each
// call uses what it can from pos on and moves pos past what it used. The
// calls read and write only those bytes.
typedef struct tolvarine_input {
  const void* src;
  size_t size;
  size_t pos;
} tolvarine_input;

typedef struct tolvarine_output {
  void* dst;
  size_t size;
  size_t pos;
} tolvarine_output;

// What an encoder returns for input given after its stream was finished.
#define TOLVARINE_STREAM_ERROR ((size_t)-1)

// The encoder, for each format F:
// - tolvarine_F_encoder_create() returns a new encoder, or NULL where its
//   memory cannot be had.
// - tolvarine_F_encoder_compress(e, out, in) takes in all of in, or what it
//   can while out has room, and writes the stream of the input so far to
//   out as far as it can be known: the last 15 input bytes (7 for b and
//   pp7) wait for what follows them, and an open literal run for its end.
//   It returns the stream bytes made that wait for room in out: 0 when it
//   has taken all of in; otherwise call it again with more room.
// - tolvarine_F_encoder_finish(e, out) ends the input: it writes the rest,
//   the last literal run and pp7's pad byte, and returns the bytes still
//   waiting for room in out, 0 once the whole stream is written; call it
//   until it returns 0. After that, compress takes no input (it returns
//   TOLVARINE_STREAM_ERROR) until a reset.
// - tolvarine_F_encoder_reset(e) starts a new stream; tolvarine_F_encoder_free(e)
//   releases the encoder (NULL is fine).
//
// The decoder, for each format F:
// - tolvarine_F_decoder_create() returns a new decoder, or NULL.
// - tolvarine_F_decoder_decompress(d, out, in) checks and decodes the whole
//   tokens of in, as the one-call decoders do, and gives their output to out
//   as far as it has room; a token cut by the end of in waits for the next
//   piece. It returns the decoded bytes that wait for room in out (call it
//   again with more room), 0 when it has taken all of in, or, for a
//   malformed stream, once the output of the tokens before the first bad one
//   has all been given, -1 - offset: offset is that token's stream offset,
//   counted from the stream's start in 64 bits. From then on every call
//   returns the same until a reset. The decoded length has no limit: past
//   1 GiB too.
// - tolvarine_F_decoder_finish(d, out) ends the input: it gives the rest of
//   the output and returns as decompress does, with a stream that ends
//   inside a token malformed at that token.
// - tolvarine_F_decoder_reset(d) and tolvarine_F_decoder_free(d) as above.
typedef struct tolvarine_b_encoder tolvarine_b_encoder;
typedef struct tolvarine_b_decoder tolvarine_b_decoder;
TOLVARINE_API tolvarine_b_encoder* tolvarine_b_encoder_create(void);
TOLVARINE_API size_t tolvarine_b_encoder_compress(tolvarine_b_encoder* e, tolvarine_output* out,
                                                  tolvarine_input* in);
TOLVARINE_API size_t tolvarine_b_encoder_finish(tolvarine_b_encoder* e, tolvarine_output* out);
TOLVARINE_API void tolvarine_b_encoder_reset(tolvarine_b_encoder* e);
TOLVARINE_API void tolvarine_b_encoder_free(tolvarine_b_encoder* e);
TOLVARINE_API tolvarine_b_decoder* tolvarine_b_decoder_create(void);
TOLVARINE_API int64_t tolvarine_b_decoder_decompress(tolvarine_b_decoder* d, tolvarine_output* out,
                                                     tolvarine_input* in);
TOLVARINE_API int64_t tolvarine_b_decoder_finish(tolvarine_b_decoder* d, tolvarine_output* out);
TOLVARINE_API void tolvarine_b_decoder_reset(tolvarine_b_decoder* d);
TOLVARINE_API void tolvarine_b_decoder_free(tolvarine_b_decoder* d);

typedef struct tolvarine_pp_encoder tolvarine_pp_encoder;
typedef struct tolvarine_pp_decoder tolvarine_pp_decoder;
TOLVARINE_API tolvarine_pp_encoder* tolvarine_pp_encoder_create(void);
TOLVARINE_API size_t tolvarine_pp_encoder_compress(tolvarine_pp_encoder* e, tolvarine_output* out,
                                                   tolvarine_input* in);
TOLVARINE_API size_t tolvarine_pp_encoder_finish(tolvarine_pp_encoder* e, tolvarine_output* out);
TOLVARINE_API void tolvarine_pp_encoder_reset(tolvarine_pp_encoder* e);
TOLVARINE_API void tolvarine_pp_encoder_free(tolvarine_pp_encoder* e);
TOLVARINE_API tolvarine_pp_decoder* tolvarine_pp_decoder_create(void);
TOLVARINE_API int64_t tolvarine_pp_decoder_decompress(tolvarine_pp_decoder* d,
                                                      tolvarine_output* out, tolvarine_input* in);
TOLVARINE_API int64_t tolvarine_pp_decoder_finish(tolvarine_pp_decoder* d, tolvarine_output* out);
TOLVARINE_API void tolvarine_pp_decoder_reset(tolvarine_pp_decoder* d);
TOLVARINE_API void tolvarine_pp_decoder_free(tolvarine_pp_decoder* d);

typedef struct tolvarine_pp7_encoder tolvarine_pp7_encoder;
typedef struct tolvarine_pp7_decoder tolvarine_pp7_decoder;
TOLVARINE_API tolvarine_pp7_encoder* tolvarine_pp7_encoder_create(void);
TOLVARINE_API size_t tolvarine_pp7_encoder_compress(tolvarine_pp7_encoder* e, tolvarine_output* out,
                                                    tolvarine_input* in);
TOLVARINE_API size_t tolvarine_pp7_encoder_finish(tolvarine_pp7_encoder* e, tolvarine_output* out);
TOLVARINE_API void tolvarine_pp7_encoder_reset(tolvarine_pp7_encoder* e);
TOLVARINE_API void tolvarine_pp7_encoder_free(tolvarine_pp7_encoder* e);
TOLVARINE_API tolvarine_pp7_decoder* tolvarine_pp7_decoder_create(void);
TOLVARINE_API int64_t tolvarine_pp7_decoder_decompress(tolvarine_pp7_decoder* d,
                                                       tolvarine_output* out, tolvarine_input* in);
TOLVARINE_API int64_t tolvarine_pp7_decoder_finish(tolvarine_pp7_decoder* d, tolvarine_output* out);
TOLVARINE_API void tolvarine_pp7_decoder_reset(tolvarine_pp7_decoder* d);
TOLVARINE_API void tolvarine_pp7_decoder_free(tolvarine_pp7_decoder* d);

#ifdef __cplusplus
}  // extern "C"

#include <new>
#include <utility>

// The C++ interface:
//
//   tolvarine::b    base format: 8-byte matches, 16,391-byte window
//   tolvarine::pp   plus-plus format: 16-byte matches, else 4-byte ones, 16,387-byte window
//   tolvarine::pp7  seven-bit format: 8-byte matches, 135-byte window, one-byte tokens
//
// Buffer contract, the same for every format:
// - compress_buffer(in, n, out) reads in[0, n), writes the stream to out and
//   returns its length. out must hold compress_bound(n) bytes. It prints a
//   progress line on stdout per 128 KiB of input and a final line. n is at
//   most decoded_capacity, or the stream could not be decoded.
// - decompress_buffer(in, n, out) decodes the n-byte stream at in into out,
//   which holds decoded_capacity bytes (it need not be initialised: only the
//   decoded bytes are touched). n is at most max_stream_size. It returns the
//   decoded length, at most decoded_capacity, or for a malformed stream a
//   value for which is_malformed() is true and bad_token_offset() gives the
//   stream offset of the first bad token; nothing is written for that token
//   or after it.
// - compress_buffer(in, n, out, work) is the same with the encoder's window
//   index in a work area of compress_work_size bytes, aligned as malloc
//   aligns, instead of on the stack: the three-argument form needs about
//   704 KiB of stack for the base format, 640 KiB for the plus-plus format
//   and 20 KiB for the seven-bit format.
// - decompress_buffer(in, n, out, capacity) is the same with out holding
//   capacity bytes: a stream that decodes to more than capacity
//   bytes (at most decoded_capacity; a larger one counts as that) is
//   malformed at the token that would cross it.
// - decoded_size(in, n) checks the stream without writing anything and
//   returns the length decompress_buffer would return, or the same
//   malformed report for the same token.
// - compress_parallel(in, n, out, threads) writes the same stream as
//   compress_buffer, byte for byte, found on up to threads threads (0: one
//   per online processor), and prints nothing; it allocates what
//   tolvarine_F_compress_parallel does.
// - Each reads only in[0, n) and writes only the room of out given above,
//   whatever the bytes of in, as the C functions do.
// - Nothing else allocates on the heap, opens a file or keeps state between
//   calls.
namespace tolvarine {

// Largest decoded length: 1 GiB.
constexpr uint32_t decoded_capacity = TOLVARINE_DECODED_CAPACITY;

// Streams are below 2 GiB, so an offset into one fits in 31 bits.
constexpr uint32_t max_stream_size = 0x7FFFFFFFu;

// Longest run of literals behind one run header.
constexpr uint32_t longest_literal_run = 127;

// Decoded data is at most 1 GiB, which leaves the top bit of the returned
// length free to flag a malformed stream.
constexpr uint32_t malformed_flag = 0x80000000u;

inline uint32_t malformed_at(uint32_t offset) { return malformed_flag | offset; }
inline bool is_malformed(uint32_t result) { return (result & malformed_flag) != 0; }
inline uint32_t bad_token_offset(uint32_t result) { return result & ~malformed_flag; }

// Longest stream the encoder writes for n input bytes, before the seven-bit
// format's pad byte: every byte a literal, one run header per 127.
inline uint64_t worst_case_stream_size(uint64_t n) { return n + (n + 126) / 127; }

// Room every format's compress_buffer may use for n input bytes.
inline uint64_t compress_bound(uint64_t n) { return worst_case_stream_size(n) + 1; }

// Bytes of the work area that compress_buffer takes in its four-argument form.
constexpr uint32_t compress_work_size = 712 * 1024;

namespace b {
TOLVARINE_API uint32_t compress_buffer(const uint8_t* in, uint32_t size, uint8_t* out);
TOLVARINE_API uint32_t compress_buffer(const uint8_t* in, uint32_t size, uint8_t* out, void* work);
TOLVARINE_API uint32_t decompress_buffer(const uint8_t* in, uint32_t size, uint8_t* out);
TOLVARINE_API uint32_t decompress_buffer(const uint8_t* in, uint32_t size, uint8_t* out,
                                         uint32_t capacity);
TOLVARINE_API uint32_t decoded_size(const uint8_t* in, uint32_t size);
TOLVARINE_API uint32_t compress_parallel(const uint8_t* in, uint32_t size, uint8_t* out,
                                         unsigned threads);
}  // namespace b

namespace pp {
TOLVARINE_API uint32_t compress_buffer(const uint8_t* in, uint32_t size, uint8_t* out);
TOLVARINE_API uint32_t compress_buffer(const uint8_t* in, uint32_t size, uint8_t* out, void* work);
TOLVARINE_API uint32_t decompress_buffer(const uint8_t* in, uint32_t size, uint8_t* out);
TOLVARINE_API uint32_t decompress_buffer(const uint8_t* in, uint32_t size, uint8_t* out,
                                         uint32_t capacity);
TOLVARINE_API uint32_t decoded_size(const uint8_t* in, uint32_t size);
TOLVARINE_API uint32_t compress_parallel(const uint8_t* in, uint32_t size, uint8_t* out,
                                         unsigned threads);
}  // namespace pp

namespace pp7 {
TOLVARINE_API uint32_t compress_buffer(const uint8_t* in, uint32_t size, uint8_t* out);
TOLVARINE_API uint32_t compress_buffer(const uint8_t* in, uint32_t size, uint8_t* out, void* work);
TOLVARINE_API uint32_t decompress_buffer(const uint8_t* in, uint32_t size, uint8_t* out);
TOLVARINE_API uint32_t decompress_buffer(const uint8_t* in, uint32_t size, uint8_t* out,
                                         uint32_t capacity);
TOLVARINE_API uint32_t decoded_size(const uint8_t* in, uint32_t size);
TOLVARINE_API uint32_t compress_parallel(const uint8_t* in, uint32_t size, uint8_t* out,
                                         unsigned threads);
}  // namespace pp7

// Streams in pieces from C++: b::encoder, b::decoder and the same for pp
// and pp7 each own one of the C encoders or decoders above, with its calls
// as members. A constructor that cannot have the memory throws
// std::bad_alloc. They move but do not copy; a moved-from one may only be
// assigned to or destroyed.
template <class Calls>
class basic_encoder {
 public:
  basic_encoder() : e_(Calls::create()) {
    if (e_ == nullptr) throw std::bad_alloc();
  }
  ~basic_encoder() { Calls::destroy(e_); }
  basic_encoder(basic_encoder&& other) noexcept : e_(std::exchange(other.e_, nullptr)) {}
  basic_encoder& operator=(basic_encoder&& other) noexcept {
    std::swap(e_, other.e_);
    return *this;
  }
  basic_encoder(const basic_encoder&) = delete;
  basic_encoder& operator=(const basic_encoder&) = delete;

  size_t compress(tolvarine_output& out, tolvarine_input& in) {
    return Calls::compress(e_, &out, &in);
  }
  size_t finish(tolvarine_output& out) { return Calls::finish(e_, &out); }
  void reset() { Calls::reset(e_); }

 private:
  typename Calls::state* e_;
};

template <class Calls>
class basic_decoder {
 public:
  basic_decoder() : d_(Calls::create()) {
    if (d_ == nullptr) throw std::bad_alloc();
  }
  ~basic_decoder() { Calls::destroy(d_); }
  basic_decoder(basic_decoder&& other) noexcept : d_(std::exchange(other.d_, nullptr)) {}
  basic_decoder& operator=(basic_decoder&& other) noexcept {
    std::swap(d_, other.d_);
    return *this;
  }
  basic_decoder(const basic_decoder&) = delete;
  basic_decoder& operator=(const basic_decoder&) = delete;

  int64_t decompress(tolvarine_output& out, tolvarine_input& in) {
    return Calls::decompress(d_, &out, &in);
  }
  int64_t finish(tolvarine_output& out) { return Calls::finish(d_, &out); }
  void reset() { Calls::reset(d_); }

 private:
  typename Calls::state* d_;
};

namespace b {
struct encoder_calls {
  using state = tolvarine_b_encoder;
  static state* create() { return tolvarine_b_encoder_create(); }
  static size_t compress(state* e, tolvarine_output* out, tolvarine_input* in) {
    return tolvarine_b_encoder_compress(e, out, in);
  }
  static size_t finish(state* e, tolvarine_output* out) {
    return tolvarine_b_encoder_finish(e, out);
  }
  static void reset(state* e) { tolvarine_b_encoder_reset(e); }
  static void destroy(state* e) { tolvarine_b_encoder_free(e); }
};
struct decoder_calls {
  using state = tolvarine_b_decoder;
  static state* create() { return tolvarine_b_decoder_create(); }
  static int64_t decompress(state* d, tolvarine_output* out, tolvarine_input* in) {
    return tolvarine_b_decoder_decompress(d, out, in);
  }
  static int64_t finish(state* d, tolvarine_output* out) {
    return tolvarine_b_decoder_finish(d, out);
  }
  static void reset(state* d) { tolvarine_b_decoder_reset(d); }
  static void destroy(state* d) { tolvarine_b_decoder_free(d); }
};
using encoder = basic_encoder<encoder_calls>;
using decoder = basic_decoder<decoder_calls>;
}  // namespace b

namespace pp {
struct encoder_calls {
  using state = tolvarine_pp_encoder;
  static state* create() { return tolvarine_pp_encoder_create(); }
  static size_t compress(state* e, tolvarine_output* out, tolvarine_input* in) {
    return tolvarine_pp_encoder_compress(e, out, in);
  }
  static size_t finish(state* e, tolvarine_output* out) {
    return tolvarine_pp_encoder_finish(e, out);
  }
  static void reset(state* e) { tolvarine_pp_encoder_reset(e); }
  static void destroy(state* e) { tolvarine_pp_encoder_free(e); }
};
struct decoder_calls {
  using state = tolvarine_pp_decoder;
  static state* create() { return tolvarine_pp_decoder_create(); }
  static int64_t decompress(state* d, tolvarine_output* out, tolvarine_input* in) {
    return tolvarine_pp_decoder_decompress(d, out, in);
  }
  static int64_t finish(state* d, tolvarine_output* out) {
    return tolvarine_pp_decoder_finish(d, out);
  }
  static void reset(state* d) { tolvarine_pp_decoder_reset(d); }
  static void destroy(state* d) { tolvarine_pp_decoder_free(d); }
};
using encoder = basic_encoder<encoder_calls>;
using decoder = basic_decoder<decoder_calls>;
}  // namespace pp

namespace pp7 {
struct encoder_calls {
  using state = tolvarine_pp7_encoder;
  static state* create() { return tolvarine_pp7_encoder_create(); }
  static size_t compress(state* e, tolvarine_output* out, tolvarine_input* in) {
    return tolvarine_pp7_encoder_compress(e, out, in);
  }
  static size_t finish(state* e, tolvarine_output* out) {
    return tolvarine_pp7_encoder_finish(e, out);
  }
  static void reset(state* e) { tolvarine_pp7_encoder_reset(e); }
  static void destroy(state* e) { tolvarine_pp7_encoder_free(e); }
};
struct decoder_calls {
  using state = tolvarine_pp7_decoder;
  static state* create() { return tolvarine_pp7_decoder_create(); }
  static int64_t decompress(state* d, tolvarine_output* out, tolvarine_input* in) {
    return tolvarine_pp7_decoder_decompress(d, out, in);
  }
  static int64_t finish(state* d, tolvarine_output* out) {
    return tolvarine_pp7_decoder_finish(d, out);
  }
  static void reset(state* d) { tolvarine_pp7_decoder_reset(d); }
  static void destroy(state* d) { tolvarine_pp7_decoder_free(d); }
};
using encoder = basic_encoder<encoder_calls>;
using decoder = basic_decoder<decoder_calls>;
}  // namespace pp7

constexpr uint32_t min_needle_length = 4;
constexpr uint32_t max_needle_length = 19;

// The leftmost occurrence of needle[0, n) that lies wholly inside
// haystack[0, h), or nullptr; n from 4 to 19. Reads only those bytes.
TOLVARINE_API const uint8_t* pair_skip_search(const uint8_t* haystack, const uint8_t* needle,
                                              uint32_t h, uint32_t n);

}  // namespace tolvarine

#endif  // __cplusplus

#endif  // TOLVARINE_H
