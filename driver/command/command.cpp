// The tolvarine command, in the manner of gzip, zstd and lz4: each file, or
// standard input, is read in pieces, coded by the library's coders in
// pieces (on their threads, for frames), and written in pieces to a
// temporary file beside its final name, which is renamed into place only
// once complete. Memory stays fixed whatever the size: two pieces of I/O
// and the coders' blocks in flight.
#include "driver/command/command.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "driver/command/messages.h"
#include "driver/command/options.h"
#include "driver/command/piece_ring.h"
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

bool ends_with(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// ---- The coders, frames or bare streams, behind one set of calls.

// A coder's calls, over its state; code finishes with a null input.
struct coder_calls {
  void* (*make)(const options& o);
  int64_t (*code)(void* state, tolvarine_output* out, tolvarine_input* in);
  void (*reset)(void* state);
  void (*free)(void* state);
};

void* make_frame_encoder(const options& o) {
  tolvarine_frame_options f = TOLVARINE_FRAME_OPTIONS_INIT;
  f.format = o.format;
  f.block_log = o.block_log;
  f.threads = o.threads;
  f.no_content_checksum = o.no_check;
  return tolvarine_frame_encoder_create(&f, nullptr);
}

void* make_frame_decoder(const options& o) {
  tolvarine_frame_decoder_options d = TOLVARINE_FRAME_DECODER_OPTIONS_INIT;
  d.threads = o.threads;
  d.memory_limit = o.memory_limit;
  return tolvarine_frame_decoder_create(&d, nullptr);
}

// The calls of one kind of coder, K, made by make.
#define TOLVARINE_CODER_CALLS(K, make, coding, ending)                 \
  coder_calls {                                                        \
    make,                                                              \
        [](void* s, tolvarine_output* out, tolvarine_input* in) {      \
          auto* c = static_cast<K*>(s);                                \
          return in ? K##_##coding(c, out, in) : K##_##ending(c, out); \
        },                                                             \
        [](void* s) { K##_reset(static_cast<K*>(s)); },                \
        [](void* s) { K##_free(static_cast<K*>(s)); }                  \
  }

// The bare streams' coders, by format number: encoders, then decoders.
#define TOLVARINE_RAW_ENCODER(F, ID) \
  TOLVARINE_CODER_CALLS(             \
      tolvarine_##F##_encoder,       \
      [](const options&) -> void* { return tolvarine_##F##_encoder_create(); }, compress, finish),
#define TOLVARINE_RAW_DECODER(F, ID)                                                        \
  TOLVARINE_CODER_CALLS(                                                                    \
      tolvarine_##F##_decoder,                                                              \
      [](const options&) -> void* { return tolvarine_##F##_decoder_create(); }, decompress, \
      finish),
const coder_calls raw_encoders[] = {TOLVARINE_FORMATS(TOLVARINE_RAW_ENCODER)};
const coder_calls raw_decoders[] = {TOLVARINE_FORMATS(TOLVARINE_RAW_DECODER)};
const coder_calls frame_encoder =
    TOLVARINE_CODER_CALLS(tolvarine_frame_encoder, make_frame_encoder, compress, finish);
const coder_calls frame_decoder =
    TOLVARINE_CODER_CALLS(tolvarine_frame_decoder, make_frame_decoder, decompress, finish);
#undef TOLVARINE_RAW_ENCODER
#undef TOLVARINE_RAW_DECODER
#undef TOLVARINE_CODER_CALLS

struct coder {
  const coder_calls* calls = nullptr;
  void* state = nullptr;
};

bool make_coder(coder& c, const options& o, bool encoding) {
  if (o.raw) {
    c.calls = encoding ? &raw_encoders[o.format] : &raw_decoders[o.format];
  } else {
    c.calls = encoding ? &frame_encoder : &frame_decoder;
  }
  c.state = c.calls->make(o);
  return c.state != nullptr;
}

int64_t code(coder& c, tolvarine_output* out, tolvarine_input* in) {
  return c.calls->code(c.state, out, in);
}

// Readies the coder for the next input, or with release frees it.
void end_coder(coder& c, bool release) {
  if (c.state == nullptr) return;
  if (!release) {
    c.calls->reset(c.state);
    return;
  }
  c.calls->free(c.state);
  c.state = nullptr;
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
  for (ring->peek(p); !p.end; ring->peek(p)) {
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

// The listing's reader: a file, with whether reading it failed.
struct listed_file {
  platform::input_file* file;
  bool failed;
};

int64_t read_listed(void* source, void* data, size_t size) {
  auto* f = static_cast<listed_file*>(source);
  const int64_t n = platform::read_some(*f->file, static_cast<uint8_t*>(data), size);
  if (n < 0) f->failed = true;
  return n;
}

// Merges a setting into a total's: -1 is none yet, -2 mixed.
void merge_setting(int& field, int value) {
  if (value != -1) field = field == -1 || field == value ? value : -2;
}

// Adds the listing of one file to a total of several.
void add_listing(tolvarine_frame_listing& total, const tolvarine_frame_listing& l) {
  total.frames += l.frames;
  total.skippable += l.skippable;
  total.compressed += l.compressed;
  total.content += l.content;
  merge_setting(total.format, l.format);
  merge_setting(total.block_log, l.block_log);
  merge_setting(total.content_checksum, l.content_checksum);
  merge_setting(total.block_checksums, l.block_checksums);
}

std::string listed(int value, const char* name, const char* mixed) {
  if (value == -2) return mixed;
  if (value < 0 || name == nullptr) return "-";
  return name;
}

void print_listing(const tolvarine_frame_listing& l, const std::string& name) {
  std::string block = "-";
  if (l.block_log == -2) block = "mixed";
  if (l.block_log >= 20) block = std::to_string(1u << (l.block_log - 20)) + "M";
  if (l.block_log >= 0 && l.block_log < 20) block = std::to_string(1u << (l.block_log - 10)) + "K";
  std::string check =
      listed(l.content_checksum, l.content_checksum == 1 ? "XXH3" : "none", "mixed");
  if (l.block_checksums == 1) check += "+blocks";
  char ratio[32] = "-";
  if (l.compressed > 0) {
    std::snprintf(ratio, sizeof ratio, "%.3f", double(l.content) / double(l.compressed));
  }
  std::printf("%6llu %6llu %-6s %-6s %15llu %15llu %7s %-12s %s\n", (unsigned long long)l.frames,
              (unsigned long long)l.skippable,
              listed(l.format, tolvarine_format_name(l.format), "mixed").c_str(), block.c_str(),
              (unsigned long long)l.compressed, (unsigned long long)l.content, ratio, check.c_str(),
              name.c_str());
}

// ---- Files.

struct run {
  options o;
  buffers b;
  coder c;
  bool coder_made = false;
  bool listed_header = false;
  tolvarine_frame_listing total = TOLVARINE_FRAME_LISTING_INIT;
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
  tolvarine_frame_listing l = TOLVARINE_FRAME_LISTING_INIT;
  listed_file source{&in, false};
  const int64_t e = tolvarine_frame_list(read_listed, &source, &l);
  if (source.failed) {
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
    delete r.b.writing;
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
