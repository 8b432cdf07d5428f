#include "driver/driver.h"
#include "tolvarine.h"

int main(int argc, char** argv) {
  tolvarine::run_driver(
      argc, argv, "Tolvarine 1-PELMA++_1GB: whole-file LZSS, 16- and 4-byte matches, 16 KiB window",
      tolvarine::pp::compress_buffer, tolvarine::pp::decompress_buffer,
      tolvarine::pp::decoded_size);
}
