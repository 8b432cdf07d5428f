#include "driver/driver.h"
#include "tolvarine.h"

int main(int argc, char** argv) {
  tolvarine::run_driver(
      argc, argv, "Tolvarine 1-PELMA++_1GB_7bit: whole-file LZSS, 8-byte matches, 135-byte window",
      tolvarine::pp7::compress_buffer, tolvarine::pp7::decompress_buffer,
      tolvarine::pp7::decoded_size);
}
