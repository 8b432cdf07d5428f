/* The HDF5 filter plugin: chunks to frames and back through the C
   interface. A failure is pushed on HDF5's error stack with its reason and
   offset, and the filter returns 0, so that HDF5 fails the read or the
   write: never a crash, never a wrong chunk. */
#include "hdf5/tolvarine_hdf5.h"

#include <H5PLextern.h>
#include <hdf5.h>
#include <stdio.h>
#include <stdlib.h>

#include "tolvarine.h"

/* Pushes a failure on HDF5's error stack; 0, the filter's result for it. */
static size_t failed(const char* what, int64_t result) {
  char message[160];
  if (result < 0) {
    snprintf(message, sizeof message, "tolvarine: %s: %s at byte %llu", what,
             tolvarine_error_name(result), (unsigned long long)tolvarine_error_offset(result));
  } else {
    snprintf(message, sizeof message, "tolvarine: %s", what);
  }
  H5Epush2(H5E_DEFAULT, __FILE__, "tolvarine_filter", __LINE__, H5E_ERR_CLS, H5E_PLINE,
           H5E_CANTFILTER, "%s", message);
  return 0;
}

/* Threads come from the process that reads or writes, never from the file:
   TOLVARINE_HDF5_THREADS, as BLOSC_NTHREADS is Blosc's, 1 where it is not
   set or not a number, 0 for one per processor, at most the library's cap.
   A third filter value, which older files carry, is taken and ignored. */
static unsigned filter_threads(void) {
  const char* text = getenv("TOLVARINE_HDF5_THREADS");
  if (text == NULL || *text < '0' || *text > '9') return 1;
  char* end = NULL;
  const unsigned long long n = strtoull(text, &end, 10);
  if (*end != '\0') return 1;
  return tolvarine_threads(n > 0xFFFFFFFFull ? 0xFFFFFFFFu : (unsigned)n);
}

static size_t tolvarine_filter(unsigned flags, size_t cd_nelmts, const unsigned cd_values[],
                               size_t nbytes, size_t* buf_size, void** buf) {
  const unsigned threads = filter_threads();
  if (flags & H5Z_FLAG_REVERSE) {
    const int64_t size = tolvarine_frame_decoded_size(*buf, nbytes);
    if (size < 0) return failed("a chunk that is not a sound frame", size);
    void* out = H5allocate_memory(size > 0 ? (size_t)size : 1, 0);
    if (out == NULL) return failed("no memory for a chunk", 0);
    tolvarine_frame_decoder_options decoding = TOLVARINE_FRAME_DECODER_OPTIONS_INIT;
    decoding.threads = threads;
    const int64_t r = tolvarine_frame_decompress(*buf, nbytes, out, (size_t)size, &decoding);
    if (r < 0) {
      H5free_memory(out);
      return failed("a damaged chunk", r);
    }
    H5free_memory(*buf);
    *buf = out;
    *buf_size = (size_t)size;
    return (size_t)r;
  }
  tolvarine_frame_options options = TOLVARINE_FRAME_OPTIONS_INIT;
  if (cd_nelmts > 0) {
    if (cd_values[0] > TOLVARINE_FORMAT_PP7)
      return failed("format must be 0 (b), 1 (pp) or 2 (pp7)", 0);
    options.format = (int)cd_values[0];
  }
  if (cd_nelmts > 1) options.block_log = cd_values[1];
  options.threads = threads;
  const uint64_t bound = tolvarine_frame_compress_bound(nbytes);
  void* out = H5allocate_memory((size_t)bound, 0);
  if (out == NULL) return failed("no memory for a chunk", 0);
  const int64_t r = tolvarine_frame_compress(*buf, nbytes, out, (size_t)bound, &options);
  if (r < 0) {
    H5free_memory(out);
    return failed("compressing a chunk", r);
  }
  H5free_memory(*buf);
  *buf = out;
  *buf_size = (size_t)bound;
  return (size_t)r;
}

static const H5Z_class2_t tolvarine_class = {
    H5Z_CLASS_T_VERS, TOLVARINE_H5Z_FILTER, 1, 1, "tolvarine", NULL, NULL, tolvarine_filter,
};

H5PL_type_t H5PLget_plugin_type(void) { return H5PL_TYPE_FILTER; }
const void* H5PLget_plugin_info(void) { return &tolvarine_class; }
