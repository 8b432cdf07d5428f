// One pass of the command over an input; see pipeline.h.
#include "driver/command/pipeline.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "driver/command/messages.h"

namespace tolvarine {

// A coder's calls, over its state; code finishes with a null input.
struct coder_calls {
  void* (*make)(const options& o);
  int64_t (*code)(void* state, tolvarine_output* out, tolvarine_input* in);
  void (*reset)(void* state);
  void (*free)(void* state);
};

namespace {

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

// ---- The coders, frames or bare streams, behind one set of calls.

void* make_frame_encoder(const options& o) {
  tolvarine_frame_options f = TOLVARINE_FRAME_OPTIONS_INIT;
  f.format = o.format;
  f.block_log = o.block_log;
  f.threads = o.threads;
  f.no_content_checksum = o.no_check;
  f.level = o.level;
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

}  // namespace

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

namespace {

// ---- Progress: one line on a terminal, for work of more than a second.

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
// The end of the input is taken at the first read that gives nothing, and
// no read follows it: a terminal gives its end (Ctrl-D) once.
int64_t read_piece(platform::input_file& file, uint8_t* data, bool& ended) {
  size_t done = 0;
  while (done < read_size) {
    const int64_t n = platform::read_some(file, data + done, read_size - done);
    if (n < 0) return -1;
    if (n == 0) {
      ended = true;
      break;
    }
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

}  // namespace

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
  bool ended = false;
  while (going && !ended) {
    const int64_t got = read_piece(in_file, b.in, ended);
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

bool allocate_buffers(buffers& b, unsigned threads) {
  b.in = static_cast<uint8_t*>(std::malloc(read_size));
  bool room = b.in != nullptr;
  if (threads == 1) {
    b.out = static_cast<uint8_t*>(std::malloc(write_size));
    room = room && b.out != nullptr;
  } else {
    b.writing = new piece_ring;
    room = room && b.writing->allocate(ring_pieces, write_size);
  }
  if (!room) free_buffers(b);
  return room;
}

void free_buffers(buffers& b) {
  std::free(b.in);
  std::free(b.out);
  delete b.writing;
  b = buffers();
}

}  // namespace tolvarine
