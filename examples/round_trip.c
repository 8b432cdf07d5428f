/* round_trip.c: a buffer through the plus-plus format and back, with the
   one-call functions, and what a damaged stream and a short room are told. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tolvarine.h>

int main(void) {
  const char *text = "to be or not to be, to be or not to be: that is the question";
  size_t n = strlen(text);

  unsigned char *stream = malloc(tolvarine_compress_bound(n));
  if (stream == NULL) return 1;
  int64_t length = tolvarine_pp_compress(text, n, stream);
  if (tolvarine_is_error(length)) return 1;

  int64_t size = tolvarine_pp_decoded_size(stream, (size_t)length);
  if (tolvarine_is_error(size)) return 1;
  char *out = malloc((size_t)size + 1);
  if (out == NULL) return 1;
  int64_t decoded = tolvarine_pp_decompress(stream, (size_t)length, out, (size_t)size);
  int ok = decoded == (int64_t)n && memcmp(out, text, n) == 0;
  printf("%zu bytes -> %lld bytes: %s\n", n, (long long)length, ok ? "round trip OK" : "FAILED");

  /* A room one byte short, and a stream that starts with a match. */
  int64_t r = tolvarine_pp_decompress(stream, (size_t)length, out, (size_t)size - 1);
  printf("one byte short: %s at byte %llu\n", tolvarine_error_name(r),
         (unsigned long long)tolvarine_error_offset(r));
  ok &= tolvarine_error_kind(r) == TOLVARINE_ERROR_ROOM;
  const unsigned char bad[2] = {0xFF, 0xFF};
  r = tolvarine_pp_decompress(bad, sizeof bad, out, (size_t)size);
  printf("damaged: %s at byte %llu\n", tolvarine_error_name(r),
         (unsigned long long)tolvarine_error_offset(r));
  ok &= tolvarine_error_kind(r) == TOLVARINE_ERROR_MALFORMED;

  printf("library %s, header %s\n", tolvarine_version_string(), TOLVARINE_VERSION_STRING);
  free(out);
  free(stream);
  return ok ? 0 : 1;
}
