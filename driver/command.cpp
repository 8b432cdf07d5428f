// The tolvarine command, in the manner of gzip, zstd and lz4: each file, or
// standard input, is read in pieces, coded by the library's coders in
// pieces (on their threads, for frames), and written in pieces to a
// temporary file beside its final name, which is renamed into place only
// once complete. Memory stays fixed whatever the size: two pieces of I/O
// and the coders' blocks in flight.
#include "driver/command.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "codec/core.h"
#include "codec/frame.h"
#include "driver/frame_list.h"
#include "driver/piece_ring.h"
#include "driver/platform.h"
#include "tolvarine.h"

namespace tolvarine {

namespace {

constexpr char frame_suffix[] = ".tlv";
constexpr char raw_suffix[] = ".Tolvarine";

// Input is read in small pieces, which stay in the processor's caches from
// the system's copy to the coder's: against pieces of 4 MiB, -T0 compression
// took a fifth less time. (From 128 KiB up, where malloc maps each buffer
// on its own, it took as long as with 4 MiB.)
constexpr size_t read_size = size_t(96) << 10;

// Output is written in large pieces, on a thread of its own when the coding
// has several: the system's copy into the page cache then overlaps the
// coding, and each hand-off between the threads costs little beside it.
constexpr size_t write_size = size_t(4) << 20;

// Work that lasts longer than this shows a progress line, redrawn at most
// this often.
constexpr uint64_t progress_after_ms = 1000;
constexpr uint64_t progress_every_ms = 200;

enum class mode { compress, decompress, test, list };

struct options {
  mode action = mode::compress;
  bool to_stdout = false;
  std::string output;  // -o; empty for none
  bool remove_source = false;
  bool force = false;
  unsigned threads = 1;
  uint64_t memory_limit = 0;  // 0: the library's default
  int format = -1;            // -1 until named
  unsigned block_log = TOLVARINE_FRAME_BLOCK_LOG_DEFAULT;
  bool no_check = false;
  bool raw = false;
  int verbosity = 1;  // 0 with -q, 2 and more with -v
  std::vector<std::string> files;
};

const char* const format_names[] = {"b", "pp", "pp7"};

bool ends_with(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// ---- Messages: one line each on standard error, naming the file.

// The width of the progress line on the terminal, to be cleared before any
// other line.
size_t progress_width = 0;

void clear_progress() {
  if (progress_width == 0) return;
  std::fprintf(stderr, "\r%*s\r", int(progress_width), "");
  std::fflush(stderr);
  progress_width = 0;
}

__attribute__((format(printf, 1, 2))) void say(const char* message, ...) {
  clear_progress();
  std::fputs("tolvarine: ", stderr);
  va_list args;
  va_start(args, message);
  std::vfprintf(stderr, message, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// The name a message gives standard input, as the peers have it.
std::string shown(const std::string& name) { return name == "-" ? "stdin" : name; }

void print_usage() {
  std::fputs(
      "Usage: tolvarine [OPTION]... [FILE]...\n"
      "Compress each FILE into FILE.tlv, or decompress FILE.tlv into FILE, in frames\n"
      "that say their format and catch every cut and damaged byte. With no FILE, or\n"
      "when FILE is -, read standard input and write standard output.\n"
      "\n"
      "  -z, --compress        compress (the default)\n"
      "  -d, --decompress      decompress; the frames say their format\n"
      "  -t, --test            decompress and check, writing nothing\n"
      "  -l, --list            list what each file holds\n"
      "  -c, --stdout          write to standard output\n"
      "  -o FILE               write to FILE (a single input)\n"
      "  -k, --keep            keep the input files (the default)\n"
      "      --rm              remove each input file once its output is in place\n"
      "  -f, --force           replace existing outputs\n"
      "  -T N, --threads=N     code on N threads; 0: one per core (default 1, at most 64)\n"
      "  -M SIZE, --memory=SIZE\n"
      "                        decode with at most SIZE of blocks in flight (default 1G)\n"
      "  -F F, --format=F      b (the default), pp or pp7\n"
      "  -B SIZE, --block-size=SIZE\n"
      "                        block size, a power of two from 64K to 64M (default 1M)\n"
      "      --no-check        leave out the content checksum\n"
      "      --raw             read and write the bare streams of tolvarine-b,\n"
      "                        tolvarine-pp and tolvarine-pp7 (.Tolvarine); needs -F\n"
      "  -q, --quiet           print nothing but errors\n"
      "  -v, --verbose         print a line for each file\n"
      "  -h, --help            print this help\n"
      "  -V, --version         print the version\n"
      "  --                    what follows is a file name\n"
      "\n"
      "The status is 0 when every file was coded, 1 otherwise.\n",
      stdout);
}

// ---- Options.

bool parse_size(const std::string& text, uint64_t& value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
  const std::string unit = end;
  unsigned shift = 0;
  if (unit == "" || unit == "B") {
    shift = 0;
  } else if (unit == "K" || unit == "k" || unit == "KiB" || unit == "KB") {
    shift = 10;
  } else if (unit == "M" || unit == "m" || unit == "MiB" || unit == "MB") {
    shift = 20;
  } else if (unit == "G" || unit == "g" || unit == "GiB" || unit == "GB") {
    shift = 30;
  } else {
    return false;
  }
  if (errno == ERANGE || n > (~0ull >> shift)) return false;
  value = uint64_t(n) << shift;
  return true;
}

// Any count of threads, as the peers take it: the library runs a count past
// its cap as the cap.
bool parse_threads(const std::string& text, unsigned& threads) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
  const bool huge = errno == ERANGE || n > ~0u;
  threads = tolvarine_threads(huge ? ~0u : unsigned(n));
  return true;
}

bool set_value(options& o, char letter, const std::string& value) {
  switch (letter) {
    case 'o':
      // -o - is standard output, as it is for the peers.
      o.output = value == "-" ? std::string() : value;
      o.to_stdout = value == "-";
      if (value.empty()) say("-o needs a file name");
      return !value.empty();
    case 'T':
      if (parse_threads(value, o.threads)) return true;
      say("bad thread count '%s'", value.c_str());
      return false;
    case 'M':
      if (parse_size(value, o.memory_limit) && o.memory_limit != 0) return true;
      say("bad memory limit '%s'", value.c_str());
      return false;
    case 'F':
      for (int k = 0; k < 3; k++) {
        if (value == format_names[k]) {
          o.format = k;
          return true;
        }
      }
      say("unknown format '%s' (b, pp or pp7)", value.c_str());
      return false;
    case 'B': {
      uint64_t size = 0;
      if (parse_size(value, size)) {
        for (unsigned log = TOLVARINE_FRAME_BLOCK_LOG_MIN; log <= TOLVARINE_FRAME_BLOCK_LOG_MAX;
             log++) {
          if (size == uint64_t(1) << log) {
            o.block_log = log;
            return true;
          }
        }
      }
      say("bad block size '%s' (a power of two from 64K to 64M)", value.c_str());
      return false;
    }
  }
  return false;
}

bool set_flag(options& o, char letter) {
  switch (letter) {
    case 'z': o.action = mode::compress; return true;
    case 'd': o.action = mode::decompress; return true;
    case 't': o.action = mode::test; return true;
    case 'l': o.action = mode::list; return true;
    case 'c':
      o.to_stdout = true;
      o.output.clear();
      return true;
    case 'k': o.remove_source = false; return true;
    case 'f': o.force = true; return true;
    case 'q': o.verbosity = 0; return true;
    case 'v': o.verbosity++; return true;
  }
  return false;
}

struct long_option {
  const char* name;
  char letter;  // the short option it stands for, or 0
  bool takes_value;
};

const long_option long_options[] = {
    {"compress", 'z', false},  {"decompress", 'd', false}, {"uncompress", 'd', false},
    {"test", 't', false},      {"list", 'l', false},       {"stdout", 'c', false},
    {"to-stdout", 'c', false}, {"output", 'o', true},      {"keep", 'k', false},
    {"force", 'f', false},     {"threads", 'T', true},     {"format", 'F', true},
    {"memory", 'M', true},     {"block-size", 'B', true},  {"quiet", 'q', false},
    {"verbose", 'v', false},   {"help", 'h', false},       {"version", 'V', false},
    {"rm", 0, false},          {"no-check", 0, false},     {"raw", 0, false},
};

enum class parsed { run, done, bad };

parsed parse_options(const std::vector<std::string>& args, options& o) {
  bool names_only = false;
  for (size_t k = 1; k < args.size(); k++) {
    const std::string& a = args[k];
    if (names_only || a == "-" || a.size() < 2 || a[0] != '-') {
      o.files.push_back(a);
      continue;
    }
    if (a == "--") {
      names_only = true;
      continue;
    }
    char letter = 0;
    std::string value;
    bool has_value = false;
    if (a[1] == '-') {
      const size_t eq = a.find('=');
      const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const long_option* found = nullptr;
      for (const long_option& l : long_options) {
        if (name == l.name) found = &l;
      }
      if (found == nullptr || (eq != std::string::npos && !found->takes_value)) {
        say("unknown option '%s'\nTry 'tolvarine --help' for help.", a.c_str());
        return parsed::bad;
      }
      if (found->letter == 0) {
        if (name == "rm") o.remove_source = true;
        if (name == "no-check") o.no_check = true;
        if (name == "raw") o.raw = true;
        continue;
      }
      letter = found->letter;
      if (found->takes_value) {
        has_value = true;
        if (eq != std::string::npos) {
          value = a.substr(eq + 1);
        } else if (k + 1 < args.size()) {
          value = args[++k];
        } else {
          say("option '%s' needs a value", a.c_str());
          return parsed::bad;
        }
      }
    }
    // Short options may be bundled (-dc); one that takes a value takes the
    // rest of the bundle (-T0) or the next argument (-T 0).
    for (size_t at = 1; at < a.size() || letter != 0;) {
      if (letter == 0) letter = a[at++];
      if (letter == 'h') {
        print_usage();
        return parsed::done;
      }
      if (letter == 'V') {
        std::printf("tolvarine %s\n", tolvarine_version_string());
        return parsed::done;
      }
      if (letter == 'o' || letter == 'T' || letter == 'F' || letter == 'B' || letter == 'M') {
        if (!has_value) {
          if (at < a.size()) {
            value = a.substr(at);
          } else if (k + 1 < args.size()) {
            value = args[++k];
          } else {
            say("option '-%c' needs a value", letter);
            return parsed::bad;
          }
        }
        if (!set_value(o, letter, value)) return parsed::bad;
        break;
      }
      if (!set_flag(o, letter)) {
        say("unknown option '-%c'\nTry 'tolvarine --help' for help.", letter);
        return parsed::bad;
      }
      letter = 0;
      if (a[1] == '-') break;
    }
  }
  if (o.files.empty()) o.files.push_back("-");
  if (!o.output.empty() && o.files.size() > 1 &&
      (o.action == mode::compress || o.action == mode::decompress)) {
    say("-o takes a single input file");
    return parsed::bad;
  }
  if (o.raw && o.format < 0) {
    say("--raw needs the format of the bare stream: -F b, pp or pp7");
    return parsed::bad;
  }
  if (o.raw && o.action == mode::list) {
    say("--list reads frames; a bare stream holds nothing to list");
    return parsed::bad;
  }
  if (o.format < 0) o.format = TOLVARINE_FORMAT_B;
  return parsed::run;
}

// ---- The coders, frames or bare streams, behind one pair of calls.

// The formats by the names the library's calls have, for the macros below.
constexpr int TOLVARINE_FORMAT_b = TOLVARINE_FORMAT_B;
constexpr int TOLVARINE_FORMAT_pp = TOLVARINE_FORMAT_PP;
constexpr int TOLVARINE_FORMAT_pp7 = TOLVARINE_FORMAT_PP7;

struct coder {
  bool encoding = false;
  bool raw = false;
  int format = 0;
  void* state = nullptr;
};

bool make_coder(coder& c, const options& o, bool encoding) {
  c.encoding = encoding;
  c.raw = o.raw;
  c.format = o.format;
  if (!c.raw && encoding) {
    tolvarine_frame_options f = TOLVARINE_FRAME_OPTIONS_INIT;
    f.format = o.format;
    f.block_log = o.block_log;
    f.threads = o.threads;
    f.no_content_checksum = o.no_check;
    c.state = tolvarine_frame_encoder_create(&f, nullptr);
  } else if (!c.raw) {
    tolvarine_frame_decoder_options d = TOLVARINE_FRAME_DECODER_OPTIONS_INIT;
    d.threads = o.threads;
    d.memory_limit = o.memory_limit;
    c.state = tolvarine_frame_decoder_create(&d, nullptr);
  } else {
#define TOLVARINE_MAKE(F)                                                      \
  if (c.format == TOLVARINE_FORMAT_##F) {                                      \
    c.state = encoding ? static_cast<void*>(tolvarine_##F##_encoder_create())  \
                       : static_cast<void*>(tolvarine_##F##_decoder_create()); \
  }
    TOLVARINE_MAKE(b)
    TOLVARINE_MAKE(pp)
    TOLVARINE_MAKE(pp7)
#undef TOLVARINE_MAKE
  }
  return c.state != nullptr;
}

// What the coder's compress or decompress call returns; finish with a null
// input.
int64_t code(coder& c, tolvarine_output* out, tolvarine_input* in) {
  if (!c.raw && c.encoding) {
    auto* e = static_cast<tolvarine_frame_encoder*>(c.state);
    return in ? tolvarine_frame_encoder_compress(e, out, in)
              : tolvarine_frame_encoder_finish(e, out);
  }
  if (!c.raw) {
    auto* d = static_cast<tolvarine_frame_decoder*>(c.state);
    return in ? tolvarine_frame_decoder_decompress(d, out, in)
              : tolvarine_frame_decoder_finish(d, out);
  }
#define TOLVARINE_CODE(F)                                      \
  if (c.format == TOLVARINE_FORMAT_##F && c.encoding) {        \
    auto* e = static_cast<tolvarine_##F##_encoder*>(c.state);  \
    return in ? tolvarine_##F##_encoder_compress(e, out, in)   \
              : tolvarine_##F##_encoder_finish(e, out);        \
  }                                                            \
  if (c.format == TOLVARINE_FORMAT_##F) {                      \
    auto* d = static_cast<tolvarine_##F##_decoder*>(c.state);  \
    return in ? tolvarine_##F##_decoder_decompress(d, out, in) \
              : tolvarine_##F##_decoder_finish(d, out);        \
  }
  TOLVARINE_CODE(b)
  TOLVARINE_CODE(pp)
  TOLVARINE_CODE(pp7)
#undef TOLVARINE_CODE
  return 0;
}

// Readies the coder for the next input, or with release frees it.
void end_coder(coder& c, bool release) {
  if (c.state == nullptr) return;
#define TOLVARINE_END(CODER)                      \
  {                                               \
    auto* s = static_cast<CODER*>(c.state);       \
    release ? CODER##_free(s) : CODER##_reset(s); \
  }
#define TOLVARINE_END_RAW(F)                       \
  if (c.raw && c.format == TOLVARINE_FORMAT_##F) { \
    if (c.encoding)                                \
      TOLVARINE_END(tolvarine_##F##_encoder)       \
    else                                           \
      TOLVARINE_END(tolvarine_##F##_decoder)       \
  }
  TOLVARINE_END_RAW(b)
  TOLVARINE_END_RAW(pp)
  TOLVARINE_END_RAW(pp7)
  if (!c.raw && c.encoding) TOLVARINE_END(tolvarine_frame_encoder)
  if (!c.raw && !c.encoding) TOLVARINE_END(tolvarine_frame_decoder)
#undef TOLVARINE_END_RAW
#undef TOLVARINE_END
  if (release) c.state = nullptr;
}

// ---- Progress: one line on a terminal, for work of more than a second.

struct progress {
  bool shown = false;  // whether the line may be drawn at all
  std::string name;
  uint64_t start = 0;
  uint64_t last = 0;
};

std::string short_name(const std::string& name) {
  constexpr size_t most = 40;
  return name.size() <= most ? name : "..." + name.substr(name.size() - (most - 3));
}

void draw_progress(progress& p, uint64_t read, uint64_t written) {
  if (!p.shown) return;
  const uint64_t now = platform::milliseconds();
  if (now - p.start < progress_after_ms || now - p.last < progress_every_ms) return;
  p.last = now;
  const uint64_t ms = now - p.start;
  const uint64_t ratio = read == 0 ? 0 : written * 1000 / read;
  char line[160];
  const int n = std::snprintf(line, sizeof line, "%s: %llu MiB read, %llu.%llu%%, %llu MiB/s",
                              short_name(p.name).c_str(), (unsigned long long)(read >> 20),
                              (unsigned long long)(ratio / 10), (unsigned long long)(ratio % 10),
                              (unsigned long long)((read * 1000 / ms) >> 20));
  if (n <= 0) return;
  const size_t width = size_t(n) < sizeof line ? size_t(n) : sizeof line - 1;
  std::fprintf(stderr, "\r%s%*s", line, int(progress_width > width ? progress_width - width : 0),
               "");
  std::fflush(stderr);
  if (width > progress_width) progress_width = width;
}

// ---- One pass: the input's pieces through the coder to the output.

// With more than one thread, the output goes to the writer's thread through
// a ring of this many pieces.
constexpr unsigned ring_pieces = 6;

struct buffers {
  uint8_t* in = nullptr;
  uint8_t* out = nullptr;         // the output's piece on one thread
  piece_ring* writing = nullptr;  // or the writer's ring
};

struct pass {
  uint64_t read = 0;
  uint64_t written = 0;
  std::string read_error;  // the system's words, where reading failed
  std::string write_error;
  int64_t error = 0;  // the coder's, or 0
};

// Where the coder's output goes: written at once on one thread, or handed
// to the writer's thread piece by piece.
struct sink {
  platform::output_file* file;  // null for -t
  piece_ring* ring;
  std::atomic<bool>* write_failed;
  tolvarine_output out;

  bool failed() const { return ring != nullptr ? write_failed->load() : false; }

  // Hands out's bytes on and empties it; false where writing failed.
  bool drain(pass& p, std::string* why) {
    if (ring != nullptr) {
      if (out.pos > 0) {
        ring->publish(out.pos, false);
        p.written += out.pos;
        out.dst = ring->acquire();
        out.pos = 0;
      }
      return !failed();
    }
    if (file != nullptr && out.pos > 0 &&
        !platform::write_some(*file, static_cast<const uint8_t*>(out.dst), out.pos)) {
      *why = platform::last_error();
      return false;
    }
    p.written += out.pos;
    out.pos = 0;
    return true;
  }
};

// Reads a whole piece, or less only at the end of the input: a pipe gives a
// few KiB at a time, and every piece costs a coder call.
int64_t read_piece(platform::input_file& file, uint8_t* data) {
  size_t done = 0;
  while (done < read_size) {
    const int64_t n = platform::read_some(file, data + done, read_size - done);
    if (n < 0) return -1;
    if (n == 0) break;
    done += size_t(n);
  }
  return int64_t(done);
}

void write_pieces(platform::output_file* file, piece_ring* ring, std::atomic<bool>* failed) {
  piece_ring::piece p;
  while (ring->peek(p) && !p.end) {
    // After a failure the pieces are only given back, so that the coding
    // thread never waits on a writer that has stopped.
    if (!failed->load() && file != nullptr && !platform::write_some(*file, p.data, p.size)) {
      ring->why = platform::last_error();
      failed->store(true);
    }
    ring->release();
  }
}

// The coder's output for one piece of input, or for the end with in null.
bool code_piece(coder& c, sink& s, tolvarine_input* in, pass& p) {
  for (;;) {
    const int64_t r = code(c, &s.out, in);
    if (tolvarine_is_error(r)) {
      s.drain(p, &p.write_error);
      p.error = r;
      return false;
    }
    const bool full = s.out.pos == s.out.size;
    if (full && !s.drain(p, &p.write_error)) return false;
    // Until the coder has all of the piece and room is left over, so that
    // nothing waits for room; at the end, until nothing is left.
    if (in != nullptr ? in->pos == in->size && !full : r == 0 || !full) return true;
  }
}

pass run_pass(platform::input_file& in_file, platform::output_file* out_file, coder& c,
              const buffers& b, progress& shown) {
  pass p;
  std::atomic<bool> write_failed{false};
  sink s{out_file, b.writing, &write_failed, {b.out, write_size, 0}};
  std::thread writer;
  if (b.writing != nullptr) {
    b.writing->reset();
    writer = std::thread(write_pieces, out_file, b.writing, &write_failed);
    s.out.dst = b.writing->acquire();
  }
  bool going = true;
  while (going) {
    const int64_t got = read_piece(in_file, b.in);
    if (got < 0) p.read_error = platform::last_error();
    if (got <= 0) break;
    tolvarine_input in{b.in, size_t(got), 0};
    p.read += in.size;
    going = code_piece(c, s, &in, p);
    draw_progress(shown, p.read, p.written + s.out.pos);
  }
  if (going && p.read_error.empty() && code_piece(c, s, nullptr, p)) s.drain(p, &p.write_error);
  if (b.writing != nullptr) {
    s.drain(p, &p.write_error);
    b.writing->publish(0, true);
    writer.join();
    if (write_failed.load()) p.write_error = b.writing->why;
  }
  return p;
}

// ---- Listing.

int64_t read_input(void* file, uint8_t* data, size_t size) {
  return platform::read_some(*static_cast<platform::input_file*>(file), data, size);
}

std::string listed(int value, const char* const* names, const char* mixed) {
  if (value == -2) return mixed;
  if (value < 0) return "-";
  return names[value];
}

void print_listing(const listing& l, const std::string& name) {
  static const char* const checks[] = {"none", "XXH3"};
  std::string block = "-";
  if (l.block_log == -2) block = "mixed";
  if (l.block_log >= 20) block = std::to_string(1u << (l.block_log - 20)) + "M";
  if (l.block_log >= 0 && l.block_log < 20) block = std::to_string(1u << (l.block_log - 10)) + "K";
  std::string check = listed(l.content_checksum, checks, "mixed");
  if (l.block_checksums == 1) check += "+blocks";
  char ratio[32] = "-";
  if (l.compressed > 0) {
    std::snprintf(ratio, sizeof ratio, "%.3f", double(l.content) / double(l.compressed));
  }
  std::printf("%6llu %6llu %-6s %-6s %15llu %15llu %7s %-12s %s\n", (unsigned long long)l.frames,
              (unsigned long long)l.skippable, listed(l.format, format_names, "mixed").c_str(),
              block.c_str(), (unsigned long long)l.compressed, (unsigned long long)l.content, ratio,
              check.c_str(), name.c_str());
}

// ---- Files.

struct run {
  options o;
  buffers b;
  coder c;
  bool coder_made = false;
  bool listed_header = false;
  listing total;
  uint64_t listed_files = 0;
};

// The output's name for an input name, or empty where the input has not the
// suffix to take off.
std::string output_name(const run& r, const std::string& name) {
  const char* suffix = r.o.raw ? raw_suffix : frame_suffix;
  if (r.o.action == mode::compress) return name + suffix;
  if (!ends_with(name, suffix) || name.size() == std::strlen(suffix)) return std::string();
  const std::string out = name.substr(0, name.size() - std::strlen(suffix));
  // A name that is only a folder and the suffix has nothing to decode to.
  return out.back() == '/' || out.back() == '\\' ? std::string() : out;
}

std::string error_text(int64_t e) {
  return std::string(tolvarine_error_name(e)) + " at byte " +
         std::to_string((unsigned long long)tolvarine_error_offset(e));
}

bool list_file(run& r, platform::input_file& in, const std::string& name) {
  listing l;
  const int64_t e = list_frames(read_input, &in, l);
  if (l.read_failed) {
    say("%s: cannot read: %s", shown(name).c_str(), platform::last_error().c_str());
    return false;
  }
  if (e != 0) {
    say("%s: %s", shown(name).c_str(), error_text(e).c_str());
    return false;
  }
  if (!r.listed_header) {
    std::printf("%6s %6s %-6s %-6s %15s %15s %7s %-12s %s\n", "Frames", "Skips", "Format", "Block",
                "Compressed", "Uncompressed", "Ratio", "Check", "Name");
    r.listed_header = true;
  }
  print_listing(l, shown(name));
  add_listing(r.total, l);
  r.listed_files++;
  return true;
}

// Codes one input (a name, or "-") and returns whether all went well.
bool do_file(run& r, const std::string& name) {
  const options& o = r.o;
  const bool from_stdin = name == "-";
  const bool encoding = o.action == mode::compress;
  platform::input_file in;
  platform::file_stamp stamp;
  if (from_stdin) {
    if (!encoding && platform::is_terminal(platform::standard_input)) {
      say("stdin is a terminal; compressed data is not read from one");
      return false;
    }
    platform::use_standard_input(in);
  } else {
    uint64_t size = 0;
    if (platform::kind_of(name) == platform::other_path) {
      say("%s: not a regular file -- ignored", name.c_str());
      return false;
    }
    if (!platform::open_input(name, in, size)) {
      say("%s: %s", name.c_str(), platform::last_error().c_str());
      return false;
    }
    platform::input_stamp(in, stamp);
  }
  struct closer {
    platform::input_file& f;
    bool standard;
    ~closer() {
      if (!standard) platform::close_input(f);
    }
  } closing{in, from_stdin};

  if (o.action == mode::list) return list_file(r, in, name);

  // Where the output goes.
  std::string target;
  bool to_stdout = o.to_stdout || (from_stdin && o.output.empty());
  if (o.action == mode::test) {
    to_stdout = false;
  } else if (!o.output.empty()) {
    target = o.output;
  } else if (!to_stdout) {
    const char* suffix = o.raw ? raw_suffix : frame_suffix;
    if (encoding && ends_with(name, suffix) && !o.force) {
      say("%s: already has the %s suffix -- ignored", name.c_str(), suffix);
      return false;
    }
    target = output_name(r, name);
    if (target.empty()) {
      say("%s: unknown suffix (%s expected) -- ignored", name.c_str(), suffix);
      return false;
    }
  }
  if (to_stdout && encoding && platform::is_terminal(platform::standard_output)) {
    say("stdout is a terminal; compressed data is not written to one (use -o or a redirection)");
    return false;
  }
  platform::output_file out;
  platform::output_file* out_file = nullptr;
  if (to_stdout) {
    platform::use_standard_output(out);
    out_file = &out;
  } else if (!target.empty()) {
    const platform::path_kind kind = platform::kind_of(target);
    if (kind == platform::other_path) {
      say("%s: not a regular file; not overwritten", target.c_str());
      return false;
    }
    if (!from_stdin && kind == platform::regular_path && platform::same_file(in, target)) {
      say("%s: is the input %s too; not overwritten", target.c_str(), name.c_str());
      return false;
    }
    if (kind == platform::regular_path && !o.force) {
      say("%s already exists; not overwritten (use -f to replace it)", target.c_str());
      return false;
    }
    if (!platform::create_output(target, out)) {
      say("%s: %s", target.c_str(), platform::last_error().c_str());
      return false;
    }
    out_file = &out;
  }

  if (!r.coder_made) {
    if (!make_coder(r.c, o, encoding)) {
      if (out_file != nullptr) platform::abandon_output(out);
      say("%s: out of memory", shown(name).c_str());
      return false;
    }
    r.coder_made = true;
  } else {
    end_coder(r.c, false);
  }
  progress shown_progress;
  shown_progress.shown = o.verbosity > 0 && platform::is_terminal(platform::standard_error);
  shown_progress.name = shown(name);
  shown_progress.start = shown_progress.last = platform::milliseconds();

  const pass p = run_pass(in, out_file, r.c, r.b, shown_progress);
  clear_progress();
  bool ok = p.read_error.empty() && p.write_error.empty() && p.error == 0;
  if (!p.read_error.empty()) say("%s: cannot read: %s", shown(name).c_str(), p.read_error.c_str());
  if (!p.write_error.empty()) {
    say("%s: cannot write: %s", to_stdout ? "stdout" : target.c_str(), p.write_error.c_str());
  }
  if (p.error != 0) say("%s: %s", shown(name).c_str(), error_text(p.error).c_str());
  if (out_file != nullptr && !ok) platform::abandon_output(out);
  if (out_file != nullptr && ok &&
      !platform::commit_output(out, from_stdin ? nullptr : &stamp, o.force)) {
    say("%s: %s", to_stdout ? "stdout" : target.c_str(), platform::last_error().c_str());
    ok = false;
  }
  if (!ok) return false;

  if (o.verbosity >= 2) {
    const std::string where = o.action == mode::test ? "OK" : to_stdout ? "stdout" : target;
    if (encoding) {
      const uint64_t per = p.read == 0 ? 0 : p.written * 10000 / p.read;
      std::fprintf(stderr, "%s: %llu.%02llu%% (%llu => %llu bytes, %s)\n", shown(name).c_str(),
                   (unsigned long long)(per / 100), (unsigned long long)(per % 100),
                   (unsigned long long)p.read, (unsigned long long)p.written, where.c_str());
    } else {
      std::fprintf(stderr, "%s: %llu => %llu bytes, %s\n", shown(name).c_str(),
                   (unsigned long long)p.read, (unsigned long long)p.written, where.c_str());
    }
  }
  // Windows removes no file that is open.
  if (!from_stdin) platform::close_input(in);
  if (o.remove_source && !from_stdin && !target.empty() && !platform::remove_file(name)) {
    say("%s: cannot remove: %s", name.c_str(), platform::last_error().c_str());
    return false;
  }
  return true;
}

}  // namespace

int run_command(const std::vector<std::string>& args) {
  run r;
  switch (parse_options(args, r.o)) {
    case parsed::done: return 0;
    case parsed::bad: return 1;
    case parsed::run: break;
  }
  r.b.in = static_cast<uint8_t*>(std::malloc(read_size));
  bool room = r.b.in != nullptr;
  if (r.o.threads == 1) {
    r.b.out = static_cast<uint8_t*>(std::malloc(write_size));
    room = room && r.b.out != nullptr;
  } else {
    r.b.writing = new piece_ring;
    room = room && r.b.writing->allocate(ring_pieces, write_size);
  }
  if (!room) {
    say("out of memory");
    std::free(r.b.in);
    std::free(r.b.out);
    return 1;
  }
  bool all_ok = true;
  for (const std::string& name : r.o.files) all_ok = do_file(r, name) && all_ok;
  if (r.o.action == mode::list && r.listed_files > 1) print_listing(r.total, "(total)");
  std::fflush(stdout);
  end_coder(r.c, true);
  std::free(r.b.in);
  std::free(r.b.out);
  delete r.b.writing;
  return all_ok ? 0 : 1;
}

}  // namespace tolvarine
