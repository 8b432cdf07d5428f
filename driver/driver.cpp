// The driver owns everything around the codec: the direction chosen by the
// ".Tolvarine" suffix, the buffers, whole-file input and output, the console
// messages, the timing of the coding pass and the exit status. Every failure
// prints one line and ends the process with status 13 without leaving a
// partial file behind: the output is written to a temporary file beside its
// final name and renamed over it only once it is complete, so a failed run
// never clobbers an existing file. A SIGINT, SIGTERM or SIGHUP while it is
// written removes the temporary file before the signal ends the process.
#include "driver/driver.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/core.h"
#include "driver/platform.h"
#include "driver/progress_lines.h"

namespace tolvarine {

namespace {

constexpr char stream_suffix[] = ".Tolvarine";
constexpr size_t suffix_length = sizeof stream_suffix - 1;

constexpr int failure_status = 13;

// Sizes are held as signed 32-bit counts.
constexpr uint64_t max_file_size = 0x7FFFFFFF;

// Every buffer carries this many bytes past its data, whose contents are
// not defined. The codecs touch none of them; the layout is the programs'
// own, as it has always been.
constexpr uint32_t slack_size = 512;

// The buffers of the run, released on every way out of it.
struct run_buffers {
  uint8_t* in = nullptr;
  uint8_t* out = nullptr;
  uint8_t* work = nullptr;
};
run_buffers buffers;

void release_buffers() {
  std::free(buffers.work);
  std::free(buffers.out);
  std::free(buffers.in);
  buffers = run_buffers{};
}

[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char* message, ...) {
  va_list args;
  va_start(args, message);
  std::vprintf(message, args);
  va_end(args);
  release_buffers();
  std::exit(failure_status);
}

bool has_stream_suffix(const std::string& name) {
  return name.size() >= suffix_length &&
         name.compare(name.size() - suffix_length, suffix_length, stream_suffix) == 0;
}

uint8_t* allocate(uint64_t size, const char* name) {
  void* p = std::malloc(size);
  if (p == nullptr) fail("Tolvarine: Can't allocate memory for '%s' file.\n", name);
  return static_cast<uint8_t*>(p);
}

[[noreturn]] void fail_malformed(const char* name, uint32_t result) {
  fail("Tolvarine: '%s' is not a valid stream (bad token at byte %u).\n", name,
       bad_token_offset(result));
}

}  // namespace

// Division first, then the multiplication, then the shift: the order fixes
// the figure that is printed.
int coding_rate(uint32_t length, uint64_t elapsed_ms, unsigned shift) {
  const uint64_t q = length / (elapsed_ms + 1);
  return static_cast<int>((q * 1000) >> shift);
}

void run_driver(int argc, char** argv, const char* banner, compress_function compress_buffer,
                decompress_function decompress_buffer, sizing_function decoded_size) {
  // On a console every print shows at once, the progress line's carriage
  // return included; elsewhere stdout stays buffered and exit flushes it.
  platform::prepare_process();
  const std::vector<std::string> args = platform::arguments(argc, argv);

  std::printf("%s\n", banner);
  if (args.size() < 2) {
    std::printf("Usage: Tolvarine filename\n");
    std::exit(failure_status);
  }
  const std::string input_name = args[1];
  const char* name = input_name.c_str();

  uint64_t file_size = 0;
  platform::input_file input;
  if (!platform::open_input(input_name, input, file_size)) {
    fail("Tolvarine: Can't open '%s' file.\n", name);
  }
  const bool decompress = has_stream_suffix(input_name);
  // A larger stream could never be decompressed: refuse it before it is made.
  if (file_size > max_file_size || (!decompress && file_size > decoded_capacity)) {
    fail("Tolvarine: '%s' file is too large.\n", name);
  }
  const uint32_t size = static_cast<uint32_t>(file_size);

  buffers.in = allocate(uint64_t(size) + slack_size, name);
  uint32_t capacity = decoded_capacity;
  if (decompress) {
    // Not zero-filled: the decoding buffer is 1 GiB and mostly left untouched.
    // Where that much cannot be had, the stream is sized first (below).
    buffers.out = static_cast<uint8_t*>(std::malloc(uint64_t(decoded_capacity) + slack_size));
  } else {
    buffers.out = allocate(compress_bound(size) + slack_size, name);
    // The encoder's window index, off the stack.
    buffers.work = allocate(compress_work_size, name);
  }

  if (!platform::read_all(input, buffers.in, size))
    fail("Tolvarine: Can't read '%s' file.\n", name);
  platform::close_input(input);

  const char* size_line =
      decompress ? "Decompressing %d bytes ...\n" : "Compressing %d bytes ...\n";
  if (decompress && buffers.out == nullptr) {
    // Address space is limited (ulimit -v, no overcommit): a pass over the
    // tokens gives the decoded length, or the first bad token before
    // anything is written, and the buffer is allocated at that length. The
    // lines printed are those of a run that had the full buffer.
    const uint32_t length = decoded_size(buffers.in, size);
    if (is_malformed(length)) {
      std::printf(size_line, static_cast<int>(size));
      fail_malformed(name, length);
    }
    capacity = length;
    buffers.out = allocate(uint64_t(length) + slack_size, name);
  }
  std::printf(size_line, static_cast<int>(size));

  progress_lines lines = start_progress(size);
  const progress_sink progress = printing_sink(lines);
  const uint64_t start = platform::milliseconds();
  const uint32_t length =
      decompress ? decompress_buffer(buffers.in, size, buffers.out, capacity)
                 : compress_buffer(buffers.in, size, buffers.out, buffers.work, progress);
  const uint64_t elapsed = platform::milliseconds() - start;

  if (decompress) {
    if (is_malformed(length)) fail_malformed(name, length);
    std::printf("RAM-to-RAM performance: %d MB/s.\n", coding_rate(length, elapsed, 20));
  } else {
    std::printf("RAM-to-RAM performance: %d KB/s.\n", coding_rate(size, elapsed, 10));
  }

  const std::string output_name = decompress
                                      ? input_name.substr(0, input_name.size() - suffix_length)
                                      : input_name + stream_suffix;
  // What has been printed is out before the write, which a signal may end.
  std::fflush(stdout);
  if (!platform::write_output(output_name, buffers.out, length)) {
    fail("Tolvarine: Can't write '%s' file.\n", output_name.c_str());
  }

  release_buffers();
  std::exit(0);
}

}  // namespace tolvarine
