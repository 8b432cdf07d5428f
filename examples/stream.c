/* stream.c: standard input compressed to standard output in pieces, with the
   plus-plus format's encoder; the bytes are those of tolvarine-pp. */
#include <stdio.h>
#include <tolvarine.h>

int main(void) {
  static unsigned char in[65536], out[65536];
  tolvarine_pp_encoder *e = tolvarine_pp_encoder_create();
  if (e == NULL) return 1;
  size_t n;
  do {
    n = fread(in, 1, sizeof in, stdin);
    tolvarine_input piece = {in, n, 0};
    int64_t waiting;
    do { /* at the end of the input, the rest of the stream */
      tolvarine_output room = {out, sizeof out, 0};
      waiting = n != 0 ? tolvarine_pp_encoder_compress(e, &room, &piece)
                       : tolvarine_pp_encoder_finish(e, &room);
      if (tolvarine_is_error(waiting)) return 1;
      fwrite(out, 1, room.pos, stdout);
    } while (waiting != 0);
  } while (n != 0);
  tolvarine_pp_encoder_free(e);
  return ferror(stdin) || fflush(stdout) != 0;
}
