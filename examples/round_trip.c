/* round_trip.c: a buffer through the plus-plus format and back, with the
   one-call functions. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tolvarine.h>

int main(void) {
  const char *text = "to be or not to be, to be or not to be: that is the question";
  size_t n = strlen(text);

  unsigned char *stream = malloc(tolvarine_compress_bound(n));
  if (stream == NULL) return 1;
  size_t length = tolvarine_pp_compress(text, n, stream);

  int64_t size = tolvarine_pp_decoded_size(stream, length);
  if (size < 0) return 1; /* bad token at offset -1 - size */
  char *out = malloc((size_t)size + 1);
  if (out == NULL) return 1;
  int64_t decoded = tolvarine_pp_decompress(stream, length, out, (size_t)size);

  int ok = decoded == (int64_t)n && memcmp(out, text, n) == 0;
  printf("%zu bytes -> %zu bytes: %s\n", n, length, ok ? "round trip OK" : "FAILED");
  printf("library %s, header %s\n", tolvarine_version_string(), TOLVARINE_VERSION_STRING);
  free(out);
  free(stream);
  return ok ? 0 : 1;
}
