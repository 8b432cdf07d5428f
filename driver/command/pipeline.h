// One pass of the command over an input: its pieces read, coded by the
// library's coders in pieces (on their threads, for frames) and written,
// on a thread of its own when the coding has several. Memory stays fixed
// whatever the size: two pieces of I/O and the coders' blocks in flight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/command/options.h"
#include "driver/command/piece_ring.h"
#include "driver/platform.h"
#include "tolvarine.h"

namespace tolvarine {

struct coder_calls;

// A frame or bare-stream encoder or decoder, behind one set of calls.
struct coder {
  const coder_calls* calls = nullptr;
  void* state = nullptr;
};

// Makes the coder the options ask for; false for want of memory.
bool make_coder(coder& c, const options& o, bool encoding);

// Readies the coder for the next input, or with release frees it.
void end_coder(coder& c, bool release);

// ---- Progress: one line on a terminal, for work of more than a second.

struct progress {
  bool shown = false;  // whether the line may be drawn at all
  std::string name;
  uint64_t start = 0;
  uint64_t last = 0;
};

// The pieces of input and output, had once for every file.
struct buffers {
  uint8_t* in = nullptr;
  uint8_t* out = nullptr;         // the output's piece on one thread
  piece_ring* writing = nullptr;  // or the writer's ring
};

// Has the buffers for coding on threads; false for want of memory, with
// nothing held.
bool allocate_buffers(buffers& b, unsigned threads);
void free_buffers(buffers& b);

// What came of a pass.
struct pass {
  uint64_t read = 0;
  uint64_t written = 0;
  std::string read_error;  // the system's words, where reading failed
  std::string write_error;
  int64_t error = 0;  // the coder's, or 0
};

// Codes in_file's pieces to out_file (null for -t), drawing the progress.
pass run_pass(platform::input_file& in_file, platform::output_file* out_file, coder& c,
              const buffers& b, progress& shown);

}  // namespace tolvarine
