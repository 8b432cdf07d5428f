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
// Every function:
// - reads only the input it is given and writes only the output room it is
//   given, whatever the input holds: no buffer needs room past its end, so
//   each may end at an unmapped page or at the end of a mapped file;
// - refuses input and output that overlap, before it writes anything;
// - prints nothing, and is safe to call from any number of threads at once
//   (an encoder or a decoder is used by one thread at a time).
#ifndef TOLVARINE_H
#define TOLVARINE_H

#include <stddef.h>
#include <stdint.h>

/* The library's version. The major number moves when the interface changes
   in a way that old callers or the shared library's soname notice. */
#define TOLVARINE_VERSION_MAJOR 3
#define TOLVARINE_VERSION_MINOR 0
#define TOLVARINE_VERSION_PATCH 0
#define TOLVARINE_VERSION_NUMBER \
  (TOLVARINE_VERSION_MAJOR * 10000 + TOLVARINE_VERSION_MINOR * 100 + TOLVARINE_VERSION_PATCH)
#define TOLVARINE_VERSION_STRING "3.0.0"

#if defined(TOLVARINE_BUILDING) && defined(_WIN32)
#define TOLVARINE_API __declspec(dllexport)
#elif defined(TOLVARINE_BUILDING) && defined(__GNUC__)
#define TOLVARINE_API __attribute__((visibility("default")))
#else
#define TOLVARINE_API
#endif

// The formats, listed once: TOLVARINE_FORMATS(X) expands to X(b, B)
// X(pp, PP) X(pp7, PP7), a row for each format in the order of their
// numbers, so that code with a row per format is written once, X being the
// row. The first name is the format's short name, that of its C functions
// tolvarine_F_* and of tolvarine_format_name; the second that of its
// number, TOLVARINE_FORMAT_ID.
#define TOLVARINE_FORMATS(X) X(b, B) X(pp, PP) X(pp7, PP7)

// The formats by number, as a frame records them.
#define TOLVARINE_FORMAT_NUMBER_ROW(F, ID) TOLVARINE_FORMAT_##ID,
typedef enum tolvarine_format { TOLVARINE_FORMATS(TOLVARINE_FORMAT_NUMBER_ROW) } tolvarine_format;
#undef TOLVARINE_FORMAT_NUMBER_ROW

// How many formats there are: they are numbered from 0 to one less.
#define TOLVARINE_FORMAT_COUNT_ROW(F, ID) +1
enum { TOLVARINE_FORMAT_COUNT = 0 TOLVARINE_FORMATS(TOLVARINE_FORMAT_COUNT_ROW) };
#undef TOLVARINE_FORMAT_COUNT_ROW

// Largest length the one-call functions decode to or compress: 1 GiB. The
// calls in pieces have no limit.
#define TOLVARINE_DECODED_CAPACITY 1073741824

// Largest stream the one-call decoders take: 2 GiB - 1 bytes.
#define TOLVARINE_MAX_STREAM_SIZE 2147483647

#ifdef __cplusplus
extern "C" {
#endif

// The version of the library linked in, which may be newer than the header
// a program was built with: TOLVARINE_VERSION_NUMBER and
// TOLVARINE_VERSION_STRING as that library has them.
TOLVARINE_API unsigned tolvarine_version_number(void);
TOLVARINE_API const char* tolvarine_version_string(void);

// The short name of a format ("b", "pp", "pp7"), or NULL for a number that
// is no format's.
TOLVARINE_API const char* tolvarine_format_name(int format);

// The format of a short name, exactly as tolvarine_format_name gives it, or
// -1 for a name that is no format's (NULL among them).
TOLVARINE_API int tolvarine_format_of_name(const char* name);

// The most that a stream of n bytes of a format decodes to: n times the
// most bytes one stream byte stands for (4 for b, 8 for pp and pp7), to
// size a decoder's room by; 0 for a number that is no format's.
TOLVARINE_API uint64_t tolvarine_stream_decoded_bound(int format, uint64_t n);

// Threads. Every call that takes a thread count takes any unsigned value:
// 0 for one per online processor, and at most TOLVARINE_MAX_THREADS at
// work at once; larger counts run as the cap. A call never
// runs more threads than it has blocks or chunks to give them, and where
// threads cannot be started fewer do the work, down to the calling thread
// alone. What a call writes and the errors it reports never depend on the
// threads. tolvarine_threads(asked) is the count a call uses for `asked`,
// the one rule that the command and the bindings take theirs from.
#define TOLVARINE_MAX_THREADS 64
TOLVARINE_API unsigned tolvarine_threads(unsigned asked);

// Results. Every call that can fail returns an int64_t: a count of bytes,
// 0 or more, on success, or a negative error code, which the four calls
// below take apart. An error code carries its kind and, for the kinds that
// concern a token, the stream offset of that token.
typedef enum tolvarine_error {
  TOLVARINE_OK = 0,                   // not an error
  TOLVARINE_ERROR_MALFORMED = 1,      // not a valid stream: the token at the offset is bad
  TOLVARINE_ERROR_ROOM = 2,           // valid so far, but the token at the offset does not
                                      // fit in the output room; decoded_size tells the room
  TOLVARINE_ERROR_LIMIT = 3,          // past what one call does: the token at the offset
                                      // decodes past 1 GiB, or the input is too long; the
                                      // calls in pieces have no such limit
  TOLVARINE_ERROR_ARGUMENT = 4,       // a bad argument: a position past its size, a null
                                      // pointer with a size, input and output that overlap
  TOLVARINE_ERROR_MEMORY = 5,         // memory could not be had
  TOLVARINE_ERROR_FINISHED = 6,       // input for an encoder whose stream is finished
  TOLVARINE_ERROR_CUT = 7,            // a frame that ends short: more was due at the offset
  TOLVARINE_ERROR_CHECKSUM = 8,       // a frame's checksum at the offset does not match
  TOLVARINE_ERROR_NOT_FRAME = 9,      // no frame starts at the offset: another kind of
                                      // data, or bytes after the last frame
  TOLVARINE_ERROR_UNSUPPORTED = 10,   // a frame at the offset of a version, setting or
                                      // format this library does not read
  TOLVARINE_ERROR_MEMORY_LIMIT = 11,  // a frame whose header at the offset asks for more
                                      // memory than the decoder's limit, even on one thread
  TOLVARINE_ERROR_UNKNOWN = 15        // a negative value the library never returns
} tolvarine_error;

// Nonzero for an error code.
TOLVARINE_API int tolvarine_is_error(int64_t result);

// The kind of an error code; TOLVARINE_OK for a result that is not one, and
// TOLVARINE_ERROR_UNKNOWN for a negative value that no call returns.
TOLVARINE_API tolvarine_error tolvarine_error_kind(int64_t result);

// The stream offset of the token an error code concerns (MALFORMED, ROOM,
// and LIMIT at a token), counted from the stream's start, or for the frame
// calls the offset in the frames' bytes that the error concerns; 0 for the
// others.
TOLVARINE_API uint64_t tolvarine_error_offset(int64_t result);

// A short constant string naming the kind of a result: "malformed stream",
// "output room too small", "past the one-call limit", "bad argument",
// "out of memory", "stream already finished", "frame cut short",
// "checksum mismatch", "not a frame", "unsupported frame", "past the memory
// limit", "unknown error", or "no error".
TOLVARINE_API const char* tolvarine_error_name(int64_t result);

// Room tolvarine_F_compress needs for n input bytes; 0 for n above
// TOLVARINE_DECODED_CAPACITY.
TOLVARINE_API size_t tolvarine_compress_bound(size_t n);

// One call, for each format F:
// - tolvarine_F_compress(src, n, dst) writes the stream of src[0, n) to dst,
//   which holds tolvarine_compress_bound(n) bytes, and returns its length:
//   0 for empty input, whose stream is empty. Errors: LIMIT for n above
//   TOLVARINE_DECODED_CAPACITY, MEMORY where its 712 KiB work area cannot be
//   had, ARGUMENT for a null pointer with n > 0 or dst overlapping src.
// - tolvarine_F_decoded_size(src, n) returns the length the stream decodes
//   to, checking every token and writing nothing. Errors: MALFORMED at the
//   first bad token, LIMIT at the first token past 1 GiB or for n above
//   TOLVARINE_MAX_STREAM_SIZE, ARGUMENT for a null src with n > 0.
// - tolvarine_F_decompress(src, n, dst, capacity) decodes into dst[0,
//   capacity), which need not be initialised, and returns the decoded
//   length. Errors as decoded_size's, and ROOM at the first token that does
//   not fit in capacity (below 1 GiB) bytes; a capacity past 1 GiB counts as
//   1 GiB. It writes nothing outside dst[0, capacity) on any input. On
//   success it writes exactly the decoded bytes and nothing past them,
//   whatever the room, so that a record may be decoded into its place in a
//   larger buffer. On an error the output before the position of the token
//   it concerns is the good output, and the bytes of the room from there on
//   are unspecified, as LZ4's and zlib's decoders leave them.
// - tolvarine_F_compress_parallel(src, n, dst, threads) writes the same
//   bytes as tolvarine_F_compress, whatever threads is: the most threads to
//   use, as tolvarine_threads(threads) counts them. It cuts the input into
//   chunks of 1 MiB, finds each chunk's matches on its own thread and writes
//   the stream on the calling thread; an input under 2 MiB, or one where no
//   thread can be started, is coded on the calling thread alone. Beside the
//   input and dst it allocates, for each thread that runs, a work area of
//   712 KiB and 8 MiB of found matches: at most the input, the bound and
//   32 MiB per thread are resident. Errors as tolvarine_F_compress's.
TOLVARINE_API int64_t tolvarine_b_compress(const void* src, size_t n, void* dst);
TOLVARINE_API int64_t tolvarine_b_decoded_size(const void* src, size_t n);
TOLVARINE_API int64_t tolvarine_b_decompress(const void* src, size_t n, void* dst, size_t capacity);
TOLVARINE_API int64_t tolvarine_b_compress_parallel(const void* src, size_t n, void* dst,
                                                    unsigned threads);

TOLVARINE_API int64_t tolvarine_pp_compress(const void* src, size_t n, void* dst);
TOLVARINE_API int64_t tolvarine_pp_decoded_size(const void* src, size_t n);
TOLVARINE_API int64_t tolvarine_pp_decompress(const void* src, size_t n, void* dst,
                                              size_t capacity);
TOLVARINE_API int64_t tolvarine_pp_compress_parallel(const void* src, size_t n, void* dst,
                                                     unsigned threads);

TOLVARINE_API int64_t tolvarine_pp7_compress(const void* src, size_t n, void* dst);
TOLVARINE_API int64_t tolvarine_pp7_decoded_size(const void* src, size_t n);
TOLVARINE_API int64_t tolvarine_pp7_decompress(const void* src, size_t n, void* dst,
                                               size_t capacity);
TOLVARINE_API int64_t tolvarine_pp7_compress_parallel(const void* src, size_t n, void* dst,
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
// calls read and write only those bytes. A call whose pieces are bad (pos
// past size, a null pointer with a size, input and output that overlap, a
// null encoder, decoder or piece) returns ARGUMENT and changes nothing.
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

// The encoder, for each format F:
// - tolvarine_F_encoder_create() returns a new encoder, or NULL where its
//   memory cannot be had.
// - tolvarine_F_encoder_compress(e, out, in) takes in all of in, or what it
//   can while out has room, and writes the stream of the input so far to
//   out as far as it can be known: the last 15 input bytes (7 for b and
//   pp7) wait for what follows them, and an open literal run for its end.
//   It returns the stream bytes made that wait for room in out: 0 when it
//   has taken all of in; otherwise call it again with more room.
// - tolvarine_F_encoder_flush(e, out) writes out all the input so far, so
//   that a decoder of the stream written up to here gives all of it, and the
//   encoder goes on: the last input bytes are parsed as at an end and the
//   open literal run is closed. It returns as finish does; call it until it
//   returns 0. A stream flushed on the way is valid and decodes to the same
//   bytes, but only one written without flushes is byte for byte the one
//   call's stream. Flushing a finished stream does nothing.
// - tolvarine_F_encoder_finish(e, out) ends the input: it writes the rest,
//   the last literal run and pp7's pad byte, and returns the bytes still
//   waiting for room in out, 0 once the whole stream is written; call it
//   until it returns 0. After that, compress with input returns FINISHED
//   until a reset.
// - tolvarine_F_encoder_reset(e) starts a new stream; tolvarine_F_encoder_free(e)
//   releases the encoder (NULL is fine).
//
// The decoder, for each format F:
// - tolvarine_F_decoder_create() returns a new decoder, or NULL.
// - tolvarine_F_decoder_decompress(d, out, in) checks and decodes the whole
//   tokens of in, as the one-call decoders do, and gives their output to out
//   as far as it has room. It returns:
//   - with out full, the decoded bytes that wait for room in out: call it
//     again with more room;
//   - 0 when it has taken all of in and the stream so far ends at a token's
//     end;
//   - where in ends inside a token, which waits for the next piece, the
//     bytes of input that token still needs, with room left in out (a
//     stream that ends there is cut);
//   - for a malformed stream, once the output of the tokens before the
//     first bad one has all been given, MALFORMED at that token, its offset
//     counted from the stream's start in 64 bits. From then on every call
//     returns the same until a reset.
//   The decoded length has no limit: past 1 GiB too.
// - tolvarine_F_decoder_finish(d, out) ends the input: it gives the rest of
//   the output and returns as decompress does, with a stream that ends
//   inside a token MALFORMED at that token.
// - tolvarine_F_decoder_reset(d) and tolvarine_F_decoder_free(d) as above.
typedef struct tolvarine_b_encoder tolvarine_b_encoder;
typedef struct tolvarine_b_decoder tolvarine_b_decoder;
TOLVARINE_API tolvarine_b_encoder* tolvarine_b_encoder_create(void);
TOLVARINE_API int64_t tolvarine_b_encoder_compress(tolvarine_b_encoder* e, tolvarine_output* out,
                                                   tolvarine_input* in);
TOLVARINE_API int64_t tolvarine_b_encoder_flush(tolvarine_b_encoder* e, tolvarine_output* out);
TOLVARINE_API int64_t tolvarine_b_encoder_finish(tolvarine_b_encoder* e, tolvarine_output* out);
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
TOLVARINE_API int64_t tolvarine_pp_encoder_compress(tolvarine_pp_encoder* e, tolvarine_output* out,
                                                    tolvarine_input* in);
TOLVARINE_API int64_t tolvarine_pp_encoder_flush(tolvarine_pp_encoder* e, tolvarine_output* out);
TOLVARINE_API int64_t tolvarine_pp_encoder_finish(tolvarine_pp_encoder* e, tolvarine_output* out);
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
TOLVARINE_API int64_t tolvarine_pp7_encoder_compress(tolvarine_pp7_encoder* e,
                                                     tolvarine_output* out, tolvarine_input* in);
TOLVARINE_API int64_t tolvarine_pp7_encoder_flush(tolvarine_pp7_encoder* e, tolvarine_output* out);
TOLVARINE_API int64_t tolvarine_pp7_encoder_finish(tolvarine_pp7_encoder* e, tolvarine_output* out);
TOLVARINE_API void tolvarine_pp7_encoder_reset(tolvarine_pp7_encoder* e);
TOLVARINE_API void tolvarine_pp7_encoder_free(tolvarine_pp7_encoder* e);
TOLVARINE_API tolvarine_pp7_decoder* tolvarine_pp7_decoder_create(void);
TOLVARINE_API int64_t tolvarine_pp7_decoder_decompress(tolvarine_pp7_decoder* d,
                                                       tolvarine_output* out, tolvarine_input* in);
TOLVARINE_API int64_t tolvarine_pp7_decoder_finish(tolvarine_pp7_decoder* d, tolvarine_output* out);
TOLVARINE_API void tolvarine_pp7_decoder_reset(tolvarine_pp7_decoder* d);
TOLVARINE_API void tolvarine_pp7_decoder_free(tolvarine_pp7_decoder* d);

// Frames: a container around the streams, for data that must come back
// exactly or not at all. A frame says which format wrote it, holds its
// content in independent blocks (each a stream of its own, or stored as it
// is where it does not compress), and ends with an end mark and a checksum
// of the content. doc/formats.md gives the layout. Frames written one after
// another decode as one content; skippable frames, which hold a user's
// bytes, decode to nothing. What a decoder catches:
// - every cut inside a frame, every header that is damaged, data of another
//   kind, and bytes after the last frame that are not a frame;
// - with the content checksum (the default): every damaged byte that
//   changes the content, and blocks moved, dropped or repeated;
// - with block checksums alone: a damaged block, but not a whole block
//   moved, nor one dropped or repeated where the frame has no content size;
// - with no checksum: only what breaks the tokens, the block sizes or the
//   content size; other damage decodes to other content.
// No format of concatenated frames (gzip's members and zstd's frames alike)
// can see a cut exactly between two frames: what is left is a sound,
// shorter content. A damaged size of a skippable frame can hide the frames
// after it, or make their bytes read as a cut. The encoders end a frame
// only at a flush or a finish.
//
// The blocks are coded and decoded on threads as tolvarine_threads counts
// them, and neither the frame's bytes nor the first error reported depend on
// them. The errors are those above, with offsets in the frames' bytes: CUT,
// CHECKSUM, NOT_FRAME, UNSUPPORTED and MEMORY_LIMIT; MALFORMED at a bad
// token or a block that decodes to a size its frame does not allow; ROOM
// only where the content does not fit the output room, never for a damaged
// frame given room for its stated content size. Every decoder reports the
// same error, of the same kind at the same offset, for the same bytes: the
// first fault in the frames' order, each block checked for its tokens, then
// its length against the block and content sizes, then its checksum, and a
// frame's content size at its end mark before its content checksum.
// Block sizes, as powers of two: 64 KiB to 64 MiB, 1 MiB by default. Larger
// blocks cost more memory in the calls in pieces and on each thread, for
// frames a little smaller.
#define TOLVARINE_FRAME_BLOCK_LOG_MIN 16
#define TOLVARINE_FRAME_BLOCK_LOG_MAX 26
#define TOLVARINE_FRAME_BLOCK_LOG_DEFAULT 20

// Compression levels: how hard the encoder looks for matches. Every level
// writes the same format, which every decoder reads as it reads any other:
// a frame records nothing of its level, and the threads never change its
// bytes.
//   1 FASTEST  a table of one position a hash, growing steps over data
//              that does not compress: about 4.5 times as fast as EXACT for
//              b, 5 for pp, 7 for pp7, and about 3.5% larger
//   2 FAST     a table twice as large, steps that grow later: about 4
//              times as fast as EXACT, 2% larger
//   3 NEAREST  the default: the exact parse's token kinds and lengths, so its
//              size on every input, from the nearest occurrence of each
//              match (or one further back, which decoders copy faster)
//   4 EXACT    the parse the three programs and the bare stream calls write:
//              the oldest occurrence of each match; as small as NEAREST
#define TOLVARINE_LEVEL_FASTEST 1
#define TOLVARINE_LEVEL_FAST 2
#define TOLVARINE_LEVEL_NEAREST 3
#define TOLVARINE_LEVEL_EXACT 4
#define TOLVARINE_LEVEL_DEFAULT TOLVARINE_LEVEL_NEAREST
#define TOLVARINE_LEVEL_MAX TOLVARINE_LEVEL_EXACT

// How a frame is written. size must be sizeof(tolvarine_frame_options) of
// the header the caller was built with, so that options added later keep the
// interface: a call refuses (ARGUMENT) a size it does not know, and takes a
// larger one only where the bytes past the members it knows are zero. Fill
// it from TOLVARINE_FRAME_OPTIONS_INIT and set members by name. A null
// pointer for the options means the defaults: format b, 1 MiB blocks, the
// content checksum and the content size, no block checksums, one thread,
// the default level.
typedef struct tolvarine_frame_options {
  size_t size;              // sizeof(tolvarine_frame_options)
  int format;               // a tolvarine_format
  unsigned block_log;       // log2 of the block size; 0 for the default
  unsigned threads;         // the most threads, as tolvarine_threads counts them
  int block_checksums;      // nonzero: a checksum after each block
  int no_content_checksum;  // nonzero: no checksum of the content
  int no_content_size;      // nonzero: the one call leaves out the content size
  int level;                // a TOLVARINE_LEVEL_*; 0 for TOLVARINE_LEVEL_DEFAULT
} tolvarine_frame_options;

#define TOLVARINE_FRAME_OPTIONS_INIT \
  { sizeof(tolvarine_frame_options), TOLVARINE_FORMAT_B, 0, 1, 0, 0, 0, 0 }

// The size of tolvarine_frame_options before it had a level, which calls
// still take (with the default level).
#define TOLVARINE_FRAME_OPTIONS_SIZE_3_0 (sizeof(size_t) + 6 * sizeof(int))

// Memory a frame decoder in pieces may hold for blocks, by default: 1 GiB.
#define TOLVARINE_FRAME_MEMORY_DEFAULT 1073741824ull

// How frames are read. size as for tolvarine_frame_options; fill it from
// TOLVARINE_FRAME_DECODER_OPTIONS_INIT. A null pointer means the defaults:
// one thread and the default memory limit.
//
// The decoder in pieces holds each block in flight twice, its stored bytes
// and its content, in buffers that grow with the blocks that arrive: a
// block of s stored bytes takes s and at most the smaller of the block size
// and s times the format's largest expansion (4 for b, 8 for pp and pp7).
// It keeps up to two blocks in flight a thread (one on one thread), so that
// at 1 MiB blocks a thread holds at most about 4 MiB. A frame whose blocks
// could need more than memory_limit at the threads asked, twice its block
// size for each block in flight, is decoded with fewer blocks in flight and
// so on fewer threads, as many as the limit holds; one whose single block
// could need more (twice its block size) is refused at its header with
// MEMORY_LIMIT, before anything is reserved for it. The one-call decoder
// decodes straight into the caller's room and holds no blocks.
typedef struct tolvarine_frame_decoder_options {
  size_t size;            // sizeof(tolvarine_frame_decoder_options)
  unsigned threads;       // the most threads, as tolvarine_threads counts them
  uint64_t memory_limit;  // bytes for blocks; 0 for TOLVARINE_FRAME_MEMORY_DEFAULT
  int single_frame;       // nonzero: the decoder in pieces stops at the end of its first
                          // frame (skippable frames before it skipped) and takes no input
                          // after it; tolvarine_frame_decoder_ended tells when
} tolvarine_frame_decoder_options;

#define TOLVARINE_FRAME_DECODER_OPTIONS_INIT \
  { sizeof(tolvarine_frame_decoder_options), 1, 0, 0 }

// What tolvarine_frame_read_header finds at the start of a frame.
typedef struct tolvarine_frame_header {
  int skippable;            // a skippable frame: skip_size bytes follow its header
  tolvarine_format format;  // the format of the blocks
  unsigned block_log;       // log2 of the block size
  int has_content_size;     // content_size holds the content's length
  uint64_t content_size;
  int block_checksums;   // each block is followed by a checksum
  int content_checksum;  // the end mark is followed by the content's checksum
  uint64_t skip_size;
  uint64_t header_size;  // bytes of the header, before the first block
} tolvarine_frame_header;

// Room tolvarine_frame_compress needs for n input bytes, whatever the
// options: the input, 8 bytes for every 64 KiB and 64 more; 0 for an n
// whose bound does not fit in 64 bits.
TOLVARINE_API uint64_t tolvarine_frame_compress_bound(uint64_t n);

// Writes one frame of src[0, n) to dst[0, capacity) and returns its length.
// Errors: ARGUMENT for bad options, a null pointer with a size or dst
// overlapping src; ROOM where the frame does not fit (with less room than
// the bound); MEMORY where no block can be coded for want of memory.
TOLVARINE_API int64_t tolvarine_frame_compress(const void* src, size_t n, void* dst,
                                               size_t capacity,
                                               const tolvarine_frame_options* options);

// Checks and decodes the frames of src[0, n) into dst[0, capacity), which
// need not be initialised, and returns the length of their content. Every
// checksum is checked. On an error, what dst holds is undefined, but nothing
// is written past capacity. Input that holds no frame (nothing, or only
// skippable frames) is CUT at its end. options may be null.
TOLVARINE_API int64_t tolvarine_frame_decompress(const void* src, size_t n, void* dst,
                                                 size_t capacity,
                                                 const tolvarine_frame_decoder_options* options);

// The length the frames of src[0, n) decode to, found from their headers
// and block words and by counting the output of each frame's last block,
// and of any block too small to be full, without checking the checksums or
// writing anything. It checks what decompress checks short of decoding the
// full blocks: the headers, the words, the cuts, the tokens of the blocks
// it counts, the block and content sizes; where it finds a fault, it gives
// the error decompress gives for it. Where it succeeds, decompress gives
// the same length or an error in the blocks it does not decode or the
// checksums; it never claims more than the frames' stored bytes can decode
// to. CUT for input that holds no frame.
TOLVARINE_API int64_t tolvarine_frame_decoded_size(const void* src, size_t n);

// The most content the frames of src[0, n) can decode to, from their
// headers and words alone: a bound to size the output room by, which
// decompress never passes. Errors as decoded_size's, of the walk alone.
TOLVARINE_API int64_t tolvarine_frame_decompress_bound(const void* src, size_t n);

// The bytes the first frame at the start of src[0, n) occupies, a skippable
// frame's too, header to checksum, found from its words without decoding:
// so that a frame at the start of a longer buffer can be decoded on its own.
// Errors: CUT where n ends inside it, and the errors of the walk.
TOLVARINE_API int64_t tolvarine_frame_compressed_size(const void* src, size_t n);

// Reads the header of the frame at the start of src[0, n) into *header and
// returns its length. Errors: CUT where n is too short for it, NOT_FRAME,
// UNSUPPORTED and CHECKSUM for a damaged header.
TOLVARINE_API int64_t tolvarine_frame_read_header(const void* src, size_t n,
                                                  tolvarine_frame_header* header);

// What a sequence of frames holds, found by walking their block words
// rather than by decoding, in fixed memory (one block): the command's
// listing. size as for tolvarine_frame_options; fill it from
// TOLVARINE_FRAME_LISTING_INIT. A setting is -1 where no frame was seen and
// -2 where frames differ in it.
typedef struct tolvarine_frame_listing {
  size_t size;  // sizeof(tolvarine_frame_listing)
  uint64_t frames;
  uint64_t skippable;   // skippable frames
  uint64_t compressed;  // bytes of the frames
  uint64_t content;     // bytes they decode to
  int format;           // a tolvarine_format
  int block_log;
  int content_checksum;  // 1 where frames have one, 0 where not
  int block_checksums;
} tolvarine_frame_listing;

#define TOLVARINE_FRAME_LISTING_INIT \
  { sizeof(tolvarine_frame_listing), 0, 0, 0, 0, -1, -1, -1, -1 }

// Reads up to size bytes of the frames into data and returns their count:
// 0 at the end of the frames, negative where reading fails.
typedef int64_t (*tolvarine_read_function)(void* source, void* data, size_t size);

// Walks the frames that read gives from source and fills *listing: 0, or
// the error of the first fault with its offset: CUT where the bytes end
// inside a frame or there are none, NOT_FRAME, UNSUPPORTED and CHECKSUM for
// a header, MALFORMED for a block size past the frame's block or a last
// block whose tokens are bad, MEMORY for want of a block's room, ARGUMENT
// for a null read or listing or a size this library does not know.
// Checksums and blocks other than a frame's last are not checked: that
// takes decoding. A read that fails ends the walk, as the end of the bytes
// would: the caller knows why.
TOLVARINE_API int64_t tolvarine_frame_list(tolvarine_read_function read, void* source,
                                           tolvarine_frame_listing* listing);

// Frames in pieces, with the pieces of the stream calls above. Each coder
// keeps its threads from one call and one frame to the next, and starts
// them only as blocks wait for them.
// - tolvarine_frame_encoder_create(options, error) returns a new encoder,
//   or NULL with *error (where error is not null) set to ARGUMENT for bad
//   options or MEMORY where memory cannot be had; *error is 0 on success.
//   Its frames leave out the content size. It holds up to two blocks in
//   flight per thread, with their output, and the coder's work area (up to
//   2.2 MiB at the nearest level, 712 KiB at the exact one): about 5.6 MiB
//   per thread at 1 MiB blocks.
// - tolvarine_frame_encoder_compress(e, out, in), _flush(e, out) and
//   _finish(e, out) return as the stream encoders do. Flushing ends the
//   frame, so that what is written so far decodes to all the input so far;
//   the next input starts a new frame. Finishing writes the end of the
//   frame, or an empty frame where nothing was written since the reset.
// - tolvarine_frame_decoder_create(options, error) returns a new decoder,
//   or NULL with *error set as the encoder's.
// - tolvarine_frame_decoder_decompress(d, out, in) checks and decodes what
//   it can of in and gives the output to out. It returns, as the stream
//   decoder does: with out full, the bytes that wait for room in out; once
//   it has taken all of in, 0 where the input so far ends after a whole
//   frame, else a count of the input bytes the frame needs next (at least
//   1); an error, after all the output before it has been given, from then
//   on until a reset.
// - tolvarine_frame_decoder_finish(d, out) ends the input: it returns as
//   decompress does, and CUT where the input ends inside a frame or holds
//   no frame.
// - tolvarine_frame_decoder_ended(d) is nonzero once a decoder made with
//   single_frame has read its frame's end: its calls then take no input and
//   return 0, and the input they leave is what follows the frame.
// - _reset and _free as for the streams.
typedef struct tolvarine_frame_encoder tolvarine_frame_encoder;
typedef struct tolvarine_frame_decoder tolvarine_frame_decoder;
TOLVARINE_API tolvarine_frame_encoder* tolvarine_frame_encoder_create(
    const tolvarine_frame_options* options, int64_t* error);
TOLVARINE_API int64_t tolvarine_frame_encoder_compress(tolvarine_frame_encoder* e,
                                                       tolvarine_output* out, tolvarine_input* in);
TOLVARINE_API int64_t tolvarine_frame_encoder_flush(tolvarine_frame_encoder* e,
                                                    tolvarine_output* out);
TOLVARINE_API int64_t tolvarine_frame_encoder_finish(tolvarine_frame_encoder* e,
                                                     tolvarine_output* out);
TOLVARINE_API void tolvarine_frame_encoder_reset(tolvarine_frame_encoder* e);
TOLVARINE_API void tolvarine_frame_encoder_free(tolvarine_frame_encoder* e);
TOLVARINE_API tolvarine_frame_decoder* tolvarine_frame_decoder_create(
    const tolvarine_frame_decoder_options* options, int64_t* error);
TOLVARINE_API int64_t tolvarine_frame_decoder_decompress(tolvarine_frame_decoder* d,
                                                         tolvarine_output* out,
                                                         tolvarine_input* in);
TOLVARINE_API int64_t tolvarine_frame_decoder_finish(tolvarine_frame_decoder* d,
                                                     tolvarine_output* out);
TOLVARINE_API int tolvarine_frame_decoder_ended(const tolvarine_frame_decoder* d);
TOLVARINE_API void tolvarine_frame_decoder_reset(tolvarine_frame_decoder* d);
TOLVARINE_API void tolvarine_frame_decoder_free(tolvarine_frame_decoder* d);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // TOLVARINE_H
