// Every format as the tests reach it, one row each, written once from the
// format list: its C calls, its entry points inside the library, and the
// plain decoder that checks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "codec/formats.h"
#include "tests/support/reference.h"
#include "tolvarine.h"

namespace tolvarine::test {

struct format_row {
  const char* name;
  // The C interface.
  int64_t (*compress)(const void*, size_t, void*);
  int64_t (*compress_parallel)(const void*, size_t, void*, unsigned);
  int64_t (*decoded_size)(const void*, size_t);
  int64_t (*decompress)(const void*, size_t, void*, size_t);
  // The entry points of codec<F::format>.
  uint32_t (*compress_buffer)(const uint8_t*, uint32_t, uint8_t*);
  uint32_t (*compress_on_threads)(const uint8_t*, uint32_t, uint8_t*, unsigned);
  uint32_t (*decompress_buffer)(const uint8_t*, uint32_t, uint8_t*);
  uint32_t (*decompress_into)(const uint8_t*, uint32_t, uint8_t*, uint32_t capacity);
  uint32_t (*sizing)(const uint8_t*, uint32_t);
  uint32_t (*compress_level)(const uint8_t*, uint32_t, uint8_t*, void*, unsigned);
  reference::format plain;
};

#define TOLVARINE_TEST_FORMAT_ROW(F, ID)          \
  format_row{#F,                                  \
             tolvarine_##F##_compress,            \
             tolvarine_##F##_compress_parallel,   \
             tolvarine_##F##_decoded_size,        \
             tolvarine_##F##_decompress,          \
             codec<F::format>::compress_buffer,   \
             codec<F::format>::compress_parallel, \
             codec<F::format>::decompress_buffer, \
             codec<F::format>::decompress_buffer, \
             codec<F::format>::decoded_size,      \
             codec<F::format>::compress_level,    \
             reference::format::F},
inline const format_row formats[] = {TOLVARINE_FORMATS(TOLVARINE_TEST_FORMAT_ROW)};
#undef TOLVARINE_TEST_FORMAT_ROW

// The row of the format named.
inline const format_row& format_named(const char* name) {
  for (const format_row& f : formats) {
    if (std::string(f.name) == name) return f;
  }
  std::abort();
}

// testing::Types of a list written as void followed by ", T" for each type,
// the shape that a row per format gives.
template <template <class...> class Types, class... T>
struct types_after_void;
template <template <class...> class Types, class... T>
struct types_after_void<Types, void, T...> {
  using types = Types<T...>;
};

}  // namespace tolvarine::test
