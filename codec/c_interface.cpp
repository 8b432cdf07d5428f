// The one-call C interface: every format's entry points behind plain C
// names, for C programs and for the bindings of other languages. The
// encoders' window index goes in a work area on the heap rather than on the
// stack: callers may run on threads with small stacks.
#include <cstdlib>

#include "codec/core.h"
#include "codec/formats.h"
#include "codec/greedy.h"
#include "tolvarine.h"

static_assert(TOLVARINE_DECODED_CAPACITY == tolvarine::decoded_capacity,
              "the header's capacity is the codecs' own");

namespace tolvarine {

namespace {

template <class Format>
size_t compress_quietly(const void* src, size_t n, void* dst) {
  if (n == 0 || n > decoded_capacity) return 0;
  void* work = std::malloc(compress_work_size);
  if (work == nullptr) return 0;
  const uint32_t length = greedy_compress_in<Format, no_progress>(
      static_cast<const uint8_t*>(src), uint32_t(n), static_cast<uint8_t*>(dst), work);
  std::free(work);
  return length;
}

template <uint32_t (*parallel)(const uint8_t*, uint32_t, uint8_t*, unsigned)>
size_t compress_on_threads(const void* src, size_t n, void* dst, unsigned threads) {
  if (n == 0 || n > decoded_capacity) return 0;
  return parallel(static_cast<const uint8_t*>(src), uint32_t(n), static_cast<uint8_t*>(dst),
                  threads);
}

// Streams are below 2 GiB; a longer one is refused at the first offset past
// that reach.
constexpr int64_t too_long = -1 - int64_t(max_stream_size);

// A decoder's result as the C interface gives it: the length, or -1 - offset.
int64_t c_result(uint32_t result) {
  return is_malformed(result) ? -1 - int64_t(bad_token_offset(result)) : int64_t(result);
}

template <uint32_t (*sizing)(const uint8_t*, uint32_t)>
int64_t size_stream(const void* src, size_t n) {
  if (n > max_stream_size) return too_long;
  return c_result(sizing(static_cast<const uint8_t*>(src), uint32_t(n)));
}

template <uint32_t (*decoder)(const uint8_t*, uint32_t, uint8_t*, uint32_t)>
int64_t decode_stream(const void* src, size_t n, void* dst, size_t capacity) {
  if (n > max_stream_size) return too_long;
  const uint32_t room = capacity < decoded_capacity ? uint32_t(capacity) : decoded_capacity;
  return c_result(
      decoder(static_cast<const uint8_t*>(src), uint32_t(n), static_cast<uint8_t*>(dst), room));
}

}  // namespace

}  // namespace tolvarine

using namespace tolvarine;

extern "C" {

unsigned tolvarine_version_number(void) { return TOLVARINE_VERSION_NUMBER; }

const char* tolvarine_version_string(void) { return TOLVARINE_VERSION_STRING; }

size_t tolvarine_compress_bound(size_t n) {
  return n > decoded_capacity ? 0 : size_t(compress_bound(n));
}

#define TOLVARINE_C_CALLS(F)                                                                  \
  size_t tolvarine_##F##_compress(const void* src, size_t n, void* dst) {                     \
    return compress_quietly<F::format>(src, n, dst);                                          \
  }                                                                                           \
  int64_t tolvarine_##F##_decoded_size(const void* src, size_t n) {                           \
    return size_stream<codec<F::format>::decoded_size>(src, n);                               \
  }                                                                                           \
  int64_t tolvarine_##F##_decompress(const void* src, size_t n, void* dst, size_t capacity) { \
    return decode_stream<codec<F::format>::decompress_buffer>(src, n, dst, capacity);         \
  }                                                                                           \
  size_t tolvarine_##F##_compress_parallel(const void* src, size_t n, void* dst,              \
                                           unsigned threads) {                                \
    return compress_on_threads<codec<F::format>::compress_parallel>(src, n, dst, threads);    \
  }
TOLVARINE_FORMATS(TOLVARINE_C_CALLS)

}  // extern "C"
