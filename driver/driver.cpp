// The driver owns everything around the codec: the direction chosen by the
// ".Tolvarine" suffix, the buffers, whole-file input and output, the console
// messages, the timing of the coding pass and the exit status. Every failure
// prints one line and ends the process with status 13 without leaving a
// partial file behind: the output is written to a temporary file beside its
// final name and renamed over it only once it is complete, so a failed run
// never clobbers an existing file. A SIGINT, SIGTERM or SIGHUP while it is
// written removes the temporary file before the signal ends the process.
#include "driver/driver.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "tolvarine.h"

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
struct held_buffers {
  uint8_t* in = nullptr;
  uint8_t* out = nullptr;
  uint8_t* work = nullptr;
};
held_buffers held;

void release_buffers() {
  std::free(held.work);
  std::free(held.out);
  std::free(held.in);
  held = held_buffers{};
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

uint64_t milliseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}

// Opens name for reading and returns its size through size, or fails. Only a
// regular file is accepted; O_NONBLOCK keeps a FIFO from blocking the open.
int open_input(const char* name, uint64_t& size) {
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fail("Tolvarine: Can't open '%s' file.\n", name);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    fail("Tolvarine: Can't open '%s' file.\n", name);
  }
  size = static_cast<uint64_t>(st.st_size);
  return fd;
}

bool read_all(int fd, uint8_t* data, uint32_t size) {
  uint32_t done = 0;
  while (done < size) {
    const ssize_t r = read(fd, data + done, size - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<uint32_t>(r);
  }
  return true;
}

bool write_all(int fd, const uint8_t* data, uint32_t size) {
  uint32_t done = 0;
  while (done < size) {
    const ssize_t r = write(fd, data + done, size - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<uint32_t>(r);
  }
  return true;
}

// The temporary file being written, for the signal handler; null when none.
const char* volatile temp_being_written = nullptr;

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int cleanup_signal_count = sizeof cleanup_signals / sizeof cleanup_signals[0];

extern "C" void remove_temp_and_end(int signal_number) {
  const char* temp = temp_being_written;
  if (temp != nullptr) unlink(temp);
  // Then end as the signal would have: it is delivered again, with the
  // default action, once this handler returns.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Catches the cleanup signals while a temporary file exists, and gives them
// back their previous actions afterwards. A signal that the caller ignores
// (nohup, a background job) stays ignored. Neither step may be interrupted
// by them: the handler must never see a name half set.
class cleanup_on_signals {
 public:
  cleanup_on_signals() {
    sigemptyset(&signals_);
    for (int s : cleanup_signals) sigaddset(&signals_, s);
    sigprocmask(SIG_BLOCK, &signals_, &mask_);
  }

  // Called with the signals blocked, once temp names the file.
  void watch(const char* temp) {
    temp_being_written = temp;
    struct sigaction action {};
    action.sa_handler = remove_temp_and_end;
    action.sa_mask = signals_;
    for (int k = 0; k < cleanup_signal_count; k++) {
      sigaction(cleanup_signals[k], nullptr, &previous_[k]);
      if (previous_[k].sa_handler != SIG_IGN) sigaction(cleanup_signals[k], &action, nullptr);
    }
    watching_ = true;
    sigprocmask(SIG_SETMASK, &mask_, nullptr);
  }

  // Blocks the signals again for the rename or the removal.
  void hold() { sigprocmask(SIG_BLOCK, &signals_, nullptr); }

  ~cleanup_on_signals() {
    if (watching_) {
      temp_being_written = nullptr;
      for (int k = 0; k < cleanup_signal_count; k++) {
        sigaction(cleanup_signals[k], &previous_[k], nullptr);
      }
    }
    sigprocmask(SIG_SETMASK, &mask_, nullptr);
  }

 private:
  sigset_t signals_;
  sigset_t mask_;
  struct sigaction previous_[cleanup_signal_count];
  bool watching_ = false;
};

// Writes data to a temporary file in the output's folder and renames it to
// name. On any failure, and on a cleanup signal, the temporary file is
// removed and name is untouched.
bool write_output(const std::string& name, const uint8_t* data, uint32_t size) {
  if (name.empty()) return false;
  // Replacing a folder, a device or a FIFO by a file is never what was meant.
  struct stat st;
  if (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;

  const size_t slash = name.rfind('/');
  std::string temp = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  temp += ".Tolvarine-XXXXXX";
  cleanup_on_signals guard;
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) return false;
  guard.watch(temp.c_str());

  // mkstemp creates the file private; give it the mode a new file gets.
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0 && write_all(fd, data, size);
  ok = close(fd) == 0 && ok;
  guard.hold();
  ok = ok && rename(temp.c_str(), name.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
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
  if (isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IONBF, 0);
  // A write past a file-size limit then fails like any other short write,
  // instead of killing the process with the temporary file still on disk.
  signal(SIGXFSZ, SIG_IGN);

  std::printf("%s\n", banner);
  if (argc < 2 || argv == nullptr || argv[1] == nullptr) {
    std::printf("Usage: Tolvarine filename\n");
    std::exit(failure_status);
  }
  const char* name = argv[1];

  uint64_t file_size = 0;
  const int fd = open_input(name, file_size);
  const std::string input_name = name;
  const bool decompress = has_stream_suffix(input_name);
  // A larger stream could never be decompressed: refuse it before it is made.
  if (file_size > max_file_size || (!decompress && file_size > decoded_capacity)) {
    fail("Tolvarine: '%s' file is too large.\n", name);
  }
  const uint32_t size = static_cast<uint32_t>(file_size);

  held.in = allocate(uint64_t(size) + slack_size, name);
  uint32_t capacity = decoded_capacity;
  if (decompress) {
    // Not zero-filled: the decoding buffer is 1 GiB and mostly left untouched.
    // Where that much cannot be had, the stream is sized first (below).
    held.out = static_cast<uint8_t*>(std::malloc(uint64_t(decoded_capacity) + slack_size));
  } else {
    held.out = allocate(compress_bound(size) + slack_size, name);
    // The encoder's window index, off the stack.
    held.work = allocate(compress_work_size, name);
  }

  if (!read_all(fd, held.in, size)) fail("Tolvarine: Can't read '%s' file.\n", name);
  close(fd);

  const char* size_line =
      decompress ? "Decompressing %d bytes ...\n" : "Compressing %d bytes ...\n";
  if (decompress && held.out == nullptr) {
    // Address space is limited (ulimit -v, no overcommit): a pass over the
    // tokens gives the decoded length, or the first bad token before
    // anything is written, and the buffer is allocated at that length. The
    // lines printed are those of a run that had the full buffer.
    const uint32_t length = decoded_size(held.in, size);
    if (is_malformed(length)) {
      std::printf(size_line, static_cast<int>(size));
      fail_malformed(name, length);
    }
    capacity = length;
    held.out = allocate(uint64_t(length) + slack_size, name);
  }
  std::printf(size_line, static_cast<int>(size));

  const uint64_t start = milliseconds();
  const uint32_t length = decompress ? decompress_buffer(held.in, size, held.out, capacity)
                                     : compress_buffer(held.in, size, held.out, held.work);
  const uint64_t elapsed = milliseconds() - start;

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
  if (!write_output(output_name, held.out, length)) {
    fail("Tolvarine: Can't write '%s' file.\n", output_name.c_str());
  }

  release_buffers();
  std::exit(0);
}

}  // namespace tolvarine
