// The one-call C interface: every format's entry points behind plain C
// names, for C programs and for the bindings of other languages, and the
// calls that take its results apart.
// - Arguments are checked before anything is written: null pointers with a
//   size, input and output that overlap, and the one-call limits.
// - The decoders stop at the first token they cannot decode; only then is
//   that token looked at again, to tell a malformed one from one that is
//   valid but past the room or past 1 GiB, so valid streams pay nothing.
// - The encoders' window index goes in a work area on the heap rather than
//   on the stack: callers may run on threads with small stacks.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codec/block_crew.h"
#include "codec/core.h"
#include "codec/formats.h"
#include "codec/greedy.h"
#include "codec/overlap.h"
#include "tolvarine.h"

static_assert(TOLVARINE_DECODED_CAPACITY == tolvarine::decoded_capacity,
              "the header's capacity is the codecs' own");
static_assert(TOLVARINE_MAX_STREAM_SIZE == tolvarine::max_stream_size,
              "the header's stream limit is the codecs' own");
static_assert(int(TOLVARINE_ERROR_MALFORMED) == int(tolvarine::malformed_stream) &&
                  int(TOLVARINE_ERROR_ROOM) == int(tolvarine::output_room) &&
                  int(TOLVARINE_ERROR_LIMIT) == int(tolvarine::one_call_limit) &&
                  int(TOLVARINE_ERROR_ARGUMENT) == int(tolvarine::bad_argument) &&
                  int(TOLVARINE_ERROR_MEMORY) == int(tolvarine::out_of_memory) &&
                  int(TOLVARINE_ERROR_FINISHED) == int(tolvarine::already_finished) &&
                  int(TOLVARINE_ERROR_CUT) == int(tolvarine::frame_cut) &&
                  int(TOLVARINE_ERROR_CHECKSUM) == int(tolvarine::checksum_mismatch) &&
                  int(TOLVARINE_ERROR_NOT_FRAME) == int(tolvarine::not_a_frame) &&
                  int(TOLVARINE_ERROR_UNSUPPORTED) == int(tolvarine::unsupported_frame) &&
                  int(TOLVARINE_ERROR_MEMORY_LIMIT) == int(tolvarine::memory_limit_passed) &&
                  int(TOLVARINE_ERROR_UNKNOWN) == int(tolvarine::unknown_error),
              "the header's error kinds are the codecs' own");

namespace tolvarine {

namespace {

// What the compress calls check of n > 0 bytes before they start: 0 where
// they may.
int64_t compress_arguments(const void* src, size_t n, void* dst) {
  if (src == nullptr || dst == nullptr) return error_code(bad_argument);
  if (n > decoded_capacity) return error_code(one_call_limit);
  if (overlap(src, n, dst, size_t(compress_bound(n)))) return error_code(bad_argument);
  return 0;
}

template <class Format>
int64_t compress_once(const void* src, size_t n, void* dst) {
  if (n == 0) return 0;  // the empty stream
  if (const int64_t refused = compress_arguments(src, n, dst)) return refused;
  void* work = std::malloc(compress_work_size);
  if (work == nullptr) return error_code(out_of_memory);
  const uint32_t length = codec<Format>::compress_buffer(
      static_cast<const uint8_t*>(src), uint32_t(n), static_cast<uint8_t*>(dst), work);
  std::free(work);
  return length;
}

template <class Format>
int64_t compress_on_threads(const void* src, size_t n, void* dst, unsigned threads) {
  if (n == 0) return 0;  // the empty stream
  if (const int64_t refused = compress_arguments(src, n, dst)) return refused;
  const uint32_t length = codec<Format>::compress_parallel(
      static_cast<const uint8_t*>(src), uint32_t(n), static_cast<uint8_t*>(dst), threads);
  // Only the calling thread's work area is a must; without it nothing runs.
  return length == 0 ? error_code(out_of_memory) : int64_t(length);
}

// Why a decoder stopped at `at`, short of the end: a token that decodes with
// unlimited room is valid so far, and lies past the room given, or past the
// one-call limit where that room is the limit; any other token is malformed.
template <class Format>
int64_t stopped_at(const uint8_t* in, uint32_t size, position at, uint32_t room) {
  if (!codec<Format>::token_decodes(in, size, at)) return error_code(malformed_stream, at.i);
  return error_code(room >= decoded_capacity ? one_call_limit : output_room, at.i);
}

// What the decoding calls check of their stream before they start: 0 where
// they may.
int64_t stream_arguments(const void* src, size_t n) {
  if (n != 0 && src == nullptr) return error_code(bad_argument);
  return n > max_stream_size ? error_code(one_call_limit) : 0;
}

template <class Format>
int64_t size_stream(const void* src, size_t n) {
  if (const int64_t refused = stream_arguments(src, n)) return refused;
  const uint8_t* in = static_cast<const uint8_t*>(src);
  position at = {0, 0};
  if (codec<Format>::count_piece(in, uint32_t(n), decoded_capacity, at)) return at.o;
  return stopped_at<Format>(in, uint32_t(n), at, decoded_capacity);
}

template <class Format>
int64_t decode_stream(const void* src, size_t n, void* dst, size_t capacity) {
  if (capacity != 0 && dst == nullptr) return error_code(bad_argument);
  if (const int64_t refused = stream_arguments(src, n)) return refused;
  if (overlap(src, n, dst, capacity)) return error_code(bad_argument);
  const uint32_t room = capacity < decoded_capacity ? uint32_t(capacity) : decoded_capacity;
  const uint8_t* in = static_cast<const uint8_t*>(src);
  position at = {0, 0};
  if (codec<Format>::decode_piece(in, uint32_t(n), static_cast<uint8_t*>(dst), room, at)) {
    return at.o;
  }
  return stopped_at<Format>(in, uint32_t(n), at, room);
}

}  // namespace

}  // namespace tolvarine

using namespace tolvarine;

extern "C" {

unsigned tolvarine_version_number(void) { return TOLVARINE_VERSION_NUMBER; }

const char* tolvarine_version_string(void) { return TOLVARINE_VERSION_STRING; }

unsigned tolvarine_threads(unsigned asked) { return crew_threads(asked); }

int tolvarine_is_error(int64_t result) { return result < 0; }

tolvarine_error tolvarine_error_kind(int64_t result) {
  if (result >= 0) return TOLVARINE_OK;
  // INT64_MIN has no positive counterpart; no call returns it, nor a kind
  // outside the list.
  if (result == INT64_MIN) return TOLVARINE_ERROR_UNKNOWN;
  const uint32_t kind = uint32_t(uint64_t(-result) & 15);
  if (kind == 0 || kind > memory_limit_passed) return TOLVARINE_ERROR_UNKNOWN;
  return tolvarine_error(kind);
}

uint64_t tolvarine_error_offset(int64_t result) {
  const tolvarine_error kind = tolvarine_error_kind(result);
  return kind != TOLVARINE_OK && kind != TOLVARINE_ERROR_UNKNOWN ? uint64_t(-result) >> 4 : 0;
}

const char* tolvarine_error_name(int64_t result) {
  switch (tolvarine_error_kind(result)) {
    case TOLVARINE_OK: return "no error";
    case TOLVARINE_ERROR_MALFORMED: return "malformed stream";
    case TOLVARINE_ERROR_ROOM: return "output room too small";
    case TOLVARINE_ERROR_LIMIT: return "past the one-call limit";
    case TOLVARINE_ERROR_ARGUMENT: return "bad argument";
    case TOLVARINE_ERROR_MEMORY: return "out of memory";
    case TOLVARINE_ERROR_FINISHED: return "stream already finished";
    case TOLVARINE_ERROR_CUT: return "frame cut short";
    case TOLVARINE_ERROR_CHECKSUM: return "checksum mismatch";
    case TOLVARINE_ERROR_NOT_FRAME: return "not a frame";
    case TOLVARINE_ERROR_UNSUPPORTED: return "unsupported frame";
    case TOLVARINE_ERROR_MEMORY_LIMIT: return "past the memory limit";
    case TOLVARINE_ERROR_UNKNOWN: return "unknown error";
  }
  return "unknown error";
}

#define TOLVARINE_FORMAT_NAME(F, ID) #F,
static const char* const format_names[] = {TOLVARINE_FORMATS(TOLVARINE_FORMAT_NAME)};
#undef TOLVARINE_FORMAT_NAME

const char* tolvarine_format_name(int format) {
  return format >= 0 && format < TOLVARINE_FORMAT_COUNT ? format_names[format] : nullptr;
}

int tolvarine_format_of_name(const char* name) {
  for (int f = 0; name != nullptr && f < TOLVARINE_FORMAT_COUNT; f++) {
    if (std::strcmp(name, format_names[f]) == 0) return f;
  }
  return -1;
}

#define TOLVARINE_FORMAT_EXPANSION(F, ID) F::max_expansion,
static const uint32_t expansions[] = {TOLVARINE_FORMATS(TOLVARINE_FORMAT_EXPANSION)};
#undef TOLVARINE_FORMAT_EXPANSION

uint64_t tolvarine_stream_decoded_bound(int format, uint64_t n) {
  if (format < 0 || format >= TOLVARINE_FORMAT_COUNT) return 0;
  return n > UINT64_MAX / expansions[format] ? UINT64_MAX : n * expansions[format];
}

size_t tolvarine_compress_bound(size_t n) {
  return n > decoded_capacity ? 0 : size_t(compress_bound(n));
}

#define TOLVARINE_C_CALLS(F, ID)                                                              \
  int64_t tolvarine_##F##_compress(const void* src, size_t n, void* dst) {                    \
    return compress_once<F::format>(src, n, dst);                                             \
  }                                                                                           \
  int64_t tolvarine_##F##_decoded_size(const void* src, size_t n) {                           \
    return size_stream<F::format>(src, n);                                                    \
  }                                                                                           \
  int64_t tolvarine_##F##_decompress(const void* src, size_t n, void* dst, size_t capacity) { \
    return decode_stream<F::format>(src, n, dst, capacity);                                   \
  }                                                                                           \
  int64_t tolvarine_##F##_compress_parallel(const void* src, size_t n, void* dst,             \
                                            unsigned threads) {                               \
    return compress_on_threads<F::format>(src, n, dst, threads);                              \
  }
TOLVARINE_FORMATS(TOLVARINE_C_CALLS)

}  // extern "C"
