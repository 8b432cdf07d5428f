#include "driver/driver.h"
#include "tolvarine.h"

int main(int argc, char** argv) {
  tolvarine::run_driver(
      argc, argv, "Tolvarine 1-PELMA_1GB: whole-file LZSS, 8-byte matches, 16 KiB window",
      tolvarine::b::compress_buffer, tolvarine::b::decompress_buffer, tolvarine::b::decoded_size);
}
