/*
 * Gives the shared driver the pp7 instantiation of the codec template.
 */
#include "codec/codec.h"
#include "codec/format_pp7.h"
#include "driver/driver.h"

int main(int argc, char** argv) {
  using codec = tolvarine::codec<tolvarine::pp7::format>;
  // The driver takes compress, decompress and decoded size in this order.
  tolvarine::run_driver(
      argc, argv, "Tolvarine 1-PELMA++_1GB_7bit: whole-file LZSS, 8-byte matches, 135-byte window",
      codec::compress_buffer, codec::decompress_buffer, codec::decoded_size);
}
