// The command's options: one table of them drives the parser and --help,
// and a test holds the manual page and the completion to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tolvarine.h"

namespace tolvarine {

enum class mode { compress, decompress, test, list };

struct options {
  mode action = mode::compress;
  bool to_stdout = false;
  std::string output;  // -o; empty for none
  bool remove_source = false;
  bool recursive = false;
  bool force = false;
  unsigned threads = 1;
  uint64_t memory_limit = 0;  // 0: the library's default
  int format = -1;            // -1 until named
  unsigned block_log = TOLVARINE_FRAME_BLOCK_LOG_DEFAULT;
  int level = 0;  // 0 until named: the library's default
  bool no_check = false;
  bool raw = false;
  int verbosity = 1;  // 0 with -q, 2 and more with -v
  std::vector<std::string> files;
};

enum class parsed { run, done, bad };

// Reads the arguments (the program's name first) into o. --help and
// --version print and give done; a bad option says why and gives bad.
parsed parse_options(const std::vector<std::string>& args, options& o);

}  // namespace tolvarine
