// Tolvarine: three whole-buffer LZSS codecs with byte-aligned token streams,
// the C interface. C99 and later, and C++11 and later, where
// tolvarine.hpp adds the C++ interface on top of this one.
//
//   b    base format: 8-byte matches, 16,391-byte window
//   pp   plus-plus format: 16-byte matches, else 4-byte ones, 16,387-byte window
//   pp7  seven-bit format: 8-byte matches, 135-byte window, one-byte tokens
//
// A stream has no header, length or checksum, and nothing in it tells the
// formats apart: decode it with the format that wrote it.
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

/* The library's version. The major number moves when the interface changes
   in a way that old callers or the shared library's soname notice. */
#define TOLVARINE_VERSION_MAJOR 2
#define TOLVARINE_VERSION_MINOR 0
#define TOLVARINE_VERSION_PATCH 0
#define TOLVARINE_VERSION_NUMBER \
  (TOLVARINE_VERSION_MAJOR * 10000 + TOLVARINE_VERSION_MINOR * 100 + TOLVARINE_VERSION_PATCH)
#define TOLVARINE_VERSION_STRING "2.0.0"

#if defined(TOLVARINE_BUILDING) && defined(_WIN32)
#define TOLVARINE_API __declspec(dllexport)
#elif defined(TOLVARINE_BUILDING) && defined(__GNUC__)
#define TOLVARINE_API __attribute__((visibility("default")))
#else
#define TOLVARINE_API
#endif

// The formats, by short name: TOLVARINE_FORMATS(X) expands to X(b) X(pp)
// X(pp7), so that code with a row for each format can be written once, X
// being the row; the C functions of format F are named tolvarine_F_*.
#define TOLVARINE_FORMATS(X) X(b) X(pp) X(pp7)

// Largest decoded length: 1 GiB.
#define TOLVARINE_DECODED_CAPACITY 1073741824

#ifdef __cplusplus
extern "C" {
#endif

// The version of the library linked in, which may be newer than the header
// a program was built with: TOLVARINE_VERSION_NUMBER and
// TOLVARINE_VERSION_STRING as that library has them.
TOLVARINE_API unsigned tolvarine_version_number(void);
TOLVARINE_API const char* tolvarine_version_string(void);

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
#endif

#endif  // TOLVARINE_H
