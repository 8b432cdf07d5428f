/* The HDF5 filter plugin: chunks to frames and back through the C
   interface. A failure is pushed on HDF5's error stack with its reason and
   offset, and the filter returns 0, so that HDF5 fails the read or the
   write: never a crash, never a wrong chunk. When a dataset is created the
   options are checked, and the chunk's size in bytes is stored beside them,
   so that a frame whose content is not exactly one chunk is refused on
   reading rather than handed back. */
#include "hdf5/tolvarine_hdf5.h"

#include <H5PLextern.h>
#include <hdf5.h>
#include <stdio.h>
#include <stdlib.h>

#include "tolvarine.h"

/* The options a dataset stores: the format, the block size's log, a value
   earlier versions took as threads and that is ignored now, and the
   chunk's size in bytes, low and high 32 bits, which set_local adds. */
enum { opt_format, opt_block_log, opt_unused, opt_chunk_low, opt_chunk_high, opt_level, opt_count };

/* Pushes a failure on HDF5's error stack; 0, the filter's result for it.
   The message names the plugin, never a path of the build. */
static size_t failed(const char* what, int64_t result) {
  char message[256];
  if (result < 0) {
    snprintf(message, sizeof message, "tolvarine: %s: %s at byte %llu", what,
             tolvarine_error_name(result), (unsigned long long)tolvarine_error_offset(result));
  } else {
    snprintf(message, sizeof message, "tolvarine: %s", what);
  }
  H5Epush2(H5E_DEFAULT, "tolvarine_hdf5.c", "tolvarine_filter", __LINE__, H5E_ERR_CLS, H5E_PLINE,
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

/* The reason options are refused, or NULL for good ones. The formats are
   named as the library numbers them: "0 (b), 1 (pp) or 2 (pp7)". */
static const char* bad_options(size_t cd_nelmts, const unsigned cd_values[]) {
  if (cd_nelmts > opt_format && cd_values[opt_format] >= TOLVARINE_FORMAT_COUNT) {
    static char reason[120];
    size_t n = (size_t)snprintf(reason, sizeof reason, "the format must be");
    for (int f = 0; f < TOLVARINE_FORMAT_COUNT && n < sizeof reason; f++) {
      const char* between = f == 0 ? " " : f + 1 < TOLVARINE_FORMAT_COUNT ? ", " : " or ";
      n += (size_t)snprintf(reason + n, sizeof reason - n, "%s%d (%s)", between, f,
                            tolvarine_format_name(f));
    }
    return reason;
  }
  if (cd_nelmts > opt_block_log && cd_values[opt_block_log] != 0 &&
      (cd_values[opt_block_log] < TOLVARINE_FRAME_BLOCK_LOG_MIN ||
       cd_values[opt_block_log] > TOLVARINE_FRAME_BLOCK_LOG_MAX)) {
    return "the block size's log must be 0 (1 MiB) or 16 to 26";
  }
  if (cd_nelmts > opt_level && cd_values[opt_level] > TOLVARINE_LEVEL_MAX) {
    return "the level must be 0 (the default, 3) or 1 to 4";
  }
  if (cd_nelmts > opt_count)
    return "at most 6 options: format, block size's log, 0, two set by the "
           "filter, and the level";
  return NULL;
}

/* The options of this filter in a dataset's creation list, and its flags. */
static herr_t read_options(hid_t dcpl, unsigned* flags, size_t* count, unsigned values[opt_count]) {
  *count = opt_count;
  return H5Pget_filter_by_id2(dcpl, TOLVARINE_H5Z_FILTER, flags, count, values, 0, NULL, NULL);
}

static htri_t can_apply(hid_t dcpl, hid_t type, hid_t space) {
  (void)type;
  (void)space;
  unsigned values[opt_count] = {0};
  size_t count = 0;
  unsigned flags = 0;
  if (read_options(dcpl, &flags, &count, values) < 0) return -1;
  const char* reason = bad_options(count, values);
  if (reason != NULL) {
    /* An error, not "cannot apply", which would drop an optional filter
       without a word. */
    failed(reason, 0);
    return -1;
  }
  return 1;
}

/* Stores the chunk's size in bytes beside the options given. */
static herr_t set_local(hid_t dcpl, hid_t type, hid_t space) {
  (void)space;
  unsigned values[opt_count] = {0};
  size_t count = 0;
  unsigned flags = 0;
  if (read_options(dcpl, &flags, &count, values) < 0) return -1;
  hsize_t dims[H5S_MAX_RANK];
  const int rank = H5Pget_chunk(dcpl, H5S_MAX_RANK, dims);
  const size_t element = H5Tget_size(type);
  if (rank <= 0 || element == 0) return -1;
  unsigned long long bytes = element;
  for (int k = 0; k < rank; k++) bytes *= dims[k];
  values[opt_chunk_low] = (unsigned)(bytes & 0xFFFFFFFFu);
  values[opt_chunk_high] = (unsigned)(bytes >> 32);
  return H5Pmodify_filter(dcpl, TOLVARINE_H5Z_FILTER, flags, opt_count, values);
}

static size_t tolvarine_filter(unsigned flags, size_t cd_nelmts, const unsigned cd_values[],
                               size_t nbytes, size_t* buf_size, void** buf) {
  const unsigned threads = filter_threads();
  if (flags & H5Z_FLAG_REVERSE) {
    const int64_t size = tolvarine_frame_decoded_size(*buf, nbytes);
    if (size < 0) return failed("a chunk that is not a sound frame", size);
    if (cd_nelmts > opt_chunk_high) {
      /* Files written since the chunk's size is stored: a frame of any
         other length is not this chunk. */
      const unsigned long long chunk =
          cd_values[opt_chunk_low] | (unsigned long long)cd_values[opt_chunk_high] << 32;
      if ((unsigned long long)size != chunk) {
        char what[120];
        snprintf(what, sizeof what, "a chunk whose frame holds %lld bytes, not the chunk's %llu",
                 (long long)size, chunk);
        return failed(what, 0);
      }
    }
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
  const char* reason = bad_options(cd_nelmts, cd_values);
  if (reason != NULL) return failed(reason, 0);
  tolvarine_frame_options options = TOLVARINE_FRAME_OPTIONS_INIT;
  if (cd_nelmts > opt_format) options.format = (int)cd_values[opt_format];
  if (cd_nelmts > opt_block_log) options.block_log = cd_values[opt_block_log];
  if (cd_nelmts > opt_level) options.level = (int)cd_values[opt_level];
  options.threads = threads;
  const uint64_t bound = tolvarine_frame_compress_bound(nbytes);
  void* out = H5allocate_memory((size_t)bound, 0);
  if (out == NULL) return failed("no memory for a chunk", 0);
  const int64_t r = tolvarine_frame_compress(*buf, nbytes, out, (size_t)bound, &options);
  if (r < 0) {
    H5free_memory(out);
    return failed("compressing a chunk", r);
  }
  if ((flags & H5Z_FLAG_OPTIONAL) && (size_t)r >= nbytes) {
    /* No gain: an optional filter's 0 keeps the chunk as it is, as deflate
       does, with nothing on the error stack. */
    H5free_memory(out);
    return 0;
  }
  H5free_memory(*buf);
  *buf = out;
  *buf_size = (size_t)bound;
  return (size_t)r;
}

static const H5Z_class2_t tolvarine_class = {
    H5Z_CLASS_T_VERS, TOLVARINE_H5Z_FILTER, 1, 1, "tolvarine", can_apply,
    set_local,        tolvarine_filter,
};

H5PL_type_t H5PLget_plugin_type(void) { return H5PL_TYPE_FILTER; }
const void* H5PLget_plugin_info(void) { return &tolvarine_class; }
