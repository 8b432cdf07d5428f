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

#if defined(TOLVARINE_BUILDING) && defined(__GNUC__)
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

#ifdef __cplusplus
}  // extern "C"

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

constexpr uint32_t min_needle_length = 4;
constexpr uint32_t max_needle_length = 19;

// The leftmost occurrence of needle[0, n) that lies wholly inside
// haystack[0, h), or nullptr; n from 4 to 19. Reads only those bytes.
TOLVARINE_API const uint8_t* pair_skip_search(const uint8_t* haystack, const uint8_t* needle,
                                              uint32_t h, uint32_t n);

}  // namespace tolvarine

#endif  // __cplusplus

#endif  // TOLVARINE_H
