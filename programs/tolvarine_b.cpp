/*
 * Instantiates the codec template for format b and hands its three buffer functions to the shared
 * driver.
 */
#include "codec/codec.h"
#include "codec/format_b.h"
#include "driver/driver.h"

int main(int argc, char** argv) {
  using codec = tolvarine::codec<tolvarine::b::format>;
  // If this call returns, the process exits with 0, since main has no return statement.
  tolvarine::run_driver(argc, argv,
                        "Tolvarine 1-PELMA_1GB: whole-file LZSS, 8-byte matches, 16 KiB window",
                        codec::compress_buffer, codec::decompress_buffer, codec::decoded_size);
}
