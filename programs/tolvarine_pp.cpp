/*
 * Runs the shared driver over the codec template instantiated for the pp format, chosen at compile
 * time.
 */
#include "codec/codec.h"
#include "codec/format_pp.h"
#include "driver/driver.h"

int main(int argc, char** argv) {
  using codec = tolvarine::codec<tolvarine::pp::format>;
  tolvarine::run_driver(
      argc, argv, "Tolvarine 1-PELMA++_1GB: whole-file LZSS, 16- and 4-byte matches, 16 KiB window",
      codec::compress_buffer, codec::decompress_buffer, codec::decoded_size);
}
