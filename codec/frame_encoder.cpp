// The frame encoder: blocks coded on a crew of threads and written back in
// order, in pieces or in one call.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codec/block_crew.h"
#include "codec/frame_parts.h"
#include "codec/overlap.h"
#include "tolvarine.h"

namespace tolvarine {

namespace {

struct encode_job {
  const uint8_t* in;  // the block's content
  uint8_t* out;       // room for the block as the frame holds it: word, bytes, checksum
  uint8_t* room;      // where set, the caller's room at the block's place in the frame
  size_t room_size;
  uint8_t* record;  // where the coded block lies: out, or room where it fitted there
  uint32_t size;
  uint8_t format, flags, level;
  int64_t result;  // bytes of the record, or an error
  uint64_t hash;
  bool done;
};

struct encode_context {
  void* work[most_crew_threads + 1];  // each thread's index, the calling thread's first
};

void encode_block(encode_job& j, unsigned worker, void* context) {
  // A thread's index is had when it first codes: only the threads that run
  // cost their work area. Each worker's place is its own.
  void*& work = static_cast<encode_context*>(context)->work[worker];
  if (work == nullptr) work = std::malloc(level_work_size);
  if (work == nullptr) {
    j.result = error_code(out_of_memory);
    return;
  }
  // Coded straight into the caller's room where it holds the most a block
  // may take, saving a copy; a block stored as it is goes there too where
  // it fits.
  const uint32_t overhead = block_overhead(j.flags);
  const bool in_room = j.room != nullptr && j.room_size >= overhead + compress_bound(j.size);
  uint8_t* record_at = in_room ? j.room : j.out;
  uint32_t length =
      frame_formats[j.format].compress(j.in, j.size, record_at + block_word_size, work, j.level);
  uint32_t word = length;
  if (length >= j.size) {  // these formats grow data that does not compress
    if (j.room != nullptr && j.room_size >= overhead + j.size) record_at = j.room;
    std::memcpy(record_at + block_word_size, j.in, j.size);
    length = j.size;
    word = length | stored_block;
  }
  j.record = record_at;
  put32(record_at, word);
  j.hash = (j.flags & (has_block_checksums | has_content_checksum)) ? block_hash(j.in, j.size) : 0;
  uint32_t record = block_word_size + length;
  if (j.flags & has_block_checksums) {
    put32(record_at + record, uint32_t(j.hash));
    record += block_check_size;
  }
  j.result = record;
}

// The settings of a frame to write, from the caller's options; false for
// bad ones. The format is read as an int, never as an enum out of range.
bool frame_settings(const tolvarine_frame_options* options, frame_info& f, unsigned& threads) {
  tolvarine_frame_options o = TOLVARINE_FRAME_OPTIONS_INIT;
  if (!read_options(options, o, TOLVARINE_FRAME_OPTIONS_SIZE_3_0)) return false;
  const unsigned log = o.block_log == 0 ? default_block_log : o.block_log;
  const int level = o.level == 0 ? TOLVARINE_LEVEL_DEFAULT : o.level;
  if (o.format < 0 || unsigned(o.format) >= format_count || log < smallest_block_log ||
      log > largest_block_log || level < TOLVARINE_LEVEL_FASTEST || level > TOLVARINE_LEVEL_MAX) {
    return false;
  }
  f.level = uint8_t(level);
  f.format = uint8_t(o.format);
  f.block_log = uint8_t(log);
  f.flags = uint8_t((o.block_checksums ? has_block_checksums : 0) |
                    (o.no_content_checksum ? 0 : has_content_checksum) |
                    (o.no_content_size ? 0 : has_content_size));
  f.content_size = 0;
  threads = crew_threads(o.threads);
  return true;
}

}  // namespace

}  // namespace tolvarine

using namespace tolvarine;

// A frame encoder: the crew, a ring of blocks in flight, and the bytes of
// headers and ends that wait for the caller's room. Input is copied into the
// block at the ring's tail, unless the one call lends it whole.
struct tolvarine_frame_encoder {
  frame_info frame;
  uint32_t block_size;
  uint32_t slots;
  unsigned threads;
  encode_job* jobs;
  uint8_t** inputs;  // each slot's copy of its input; null where lent
  encode_context context;
  block_crew<encode_job> crew;
  bool lent;      // the one call's input is coded in place
  int64_t error;  // a block that could not be coded, reported from then on
  content_hash hash;
  uint32_t filling;   // input bytes in the tail slot, not yet given
  uint32_t sent;      // bytes of the head job's block given to the caller
  uint8_t small[64];  // header and end bytes: small[small_sent, small_size)
  uint32_t small_size, small_sent;
  bool open;      // a frame is begun and not ended
  bool written;   // a frame was begun since the reset
  bool finished;  // finish has ended the input
};

namespace tolvarine {

namespace {

void free_encoder(tolvarine_frame_encoder* e) {
  if (e == nullptr) return;
  e->crew.stop();
  for (uint32_t s = 0; e->jobs != nullptr && s < e->slots; s++) {
    std::free(e->jobs[s].out);
    if (e->inputs != nullptr) std::free(e->inputs[s]);
  }
  for (void* work : e->context.work) std::free(work);
  std::free(e->jobs);
  std::free(e->inputs);
  e->~tolvarine_frame_encoder();
  release(e);
}

void reset_encoder(tolvarine_frame_encoder* e) {
  e->crew.clear();
  e->filling = e->sent = 0;
  e->error = 0;
  e->small_size = e->small_sent = 0;
  e->open = e->written = e->finished = false;
}

// An encoder for up to `blocks` blocks at a time (0: no bound), with input
// buffers unless the caller lends its input. A slot's buffers are had when
// it is first filled, so that a small input costs one slot.
tolvarine_frame_encoder* make_encoder(const frame_info& frame, unsigned threads, uint64_t blocks,
                                      bool lent) {
  void* memory = allocate<tolvarine_frame_encoder>();
  if (memory == nullptr) return nullptr;
  tolvarine_frame_encoder* e = new (memory) tolvarine_frame_encoder;
  e->frame = frame;
  e->block_size = 1u << frame.block_log;
  if (blocks != 0 && threads > blocks) threads = unsigned(blocks);
  e->threads = threads;
  e->slots = threads > 1 ? 2 * threads : 1;
  if (blocks != 0 && e->slots > blocks) e->slots = uint32_t(blocks);
  e->lent = lent;
  e->error = 0;
  for (void*& work : e->context.work) work = nullptr;
  e->inputs = nullptr;
  e->jobs = static_cast<encode_job*>(std::calloc(e->slots, sizeof(encode_job)));
  bool ok = e->jobs != nullptr;
  if (ok && !lent) {
    e->inputs = static_cast<uint8_t**>(std::calloc(e->slots, sizeof(uint8_t*)));
    ok = e->inputs != nullptr;
  }
  if (!ok) {
    free_encoder(e);
    return nullptr;
  }
  e->crew.start(e->jobs, e->slots, threads, encode_block, &e->context);
  reset_encoder(e);
  return e;
}

// The buffers of the slot at the ring's tail: false where they cannot be had.
bool ready_slot(tolvarine_frame_encoder* e) {
  const uint32_t s = e->crew.slot(e->crew.given());
  encode_job& j = e->jobs[s];
  if (j.out == nullptr) {
    j.out = static_cast<uint8_t*>(
        std::malloc(block_overhead(has_block_checksums) + size_t(compress_bound(e->block_size))));
    if (j.out == nullptr) return false;
  }
  if (!e->lent && e->inputs[s] == nullptr) {
    e->inputs[s] = static_cast<uint8_t*>(std::malloc(e->block_size));
    if (e->inputs[s] == nullptr) return false;
  }
  return true;
}

void add_small(tolvarine_frame_encoder* e, const uint8_t* bytes, uint32_t size) {
  std::memcpy(e->small + e->small_size, bytes, size);
  e->small_size += size;
}

void open_frame(tolvarine_frame_encoder* e) {
  uint8_t header[longest_header];
  add_small(e, header, write_header(header, e->frame));
  e->hash.reset();
  e->open = e->written = true;
}

// Writes the end of the frame, once every block is taken back.
void end_frame(tolvarine_frame_encoder* e) {
  uint8_t end[block_word_size + content_checksum_size];
  put32(end, end_mark);
  uint32_t size = block_word_size;
  if (e->frame.flags & has_content_checksum) {
    put64(end + size, e->hash.digest());
    size += content_checksum_size;
  }
  add_small(e, end, size);
  e->open = false;
}

void give_block(tolvarine_frame_encoder* e, const uint8_t* in, uint32_t size,
                uint8_t* room = nullptr, size_t room_size = 0) {
  encode_job& j = e->crew.tail_job();
  j.room = room;
  j.room_size = room_size;
  j.in = in;
  j.size = size;
  j.format = e->frame.format;
  j.level = e->frame.level;
  j.flags = e->frame.flags;
  e->crew.give();
}

// Gives the caller what is ready, waiting for the blocks in flight where
// wait is set. Returns the bytes of the piece it stopped in for want of
// room, or 0 when nothing ready is left.
int64_t drain(tolvarine_frame_encoder* e, tolvarine_output* out, bool wait) {
  uint8_t* dst = static_cast<uint8_t*>(out->dst);
  if (e->small_sent < e->small_size) {
    const size_t take = std::min(size_t(e->small_size - e->small_sent), out->size - out->pos);
    copy(dst + out->pos, e->small + e->small_sent, take);
    out->pos += take;
    e->small_sent += uint32_t(take);
    if (e->small_sent < e->small_size) return e->small_size - e->small_sent;
    e->small_sent = e->small_size = 0;
  }
  while (encode_job* j = e->crew.head(wait)) {
    if (j->result < 0) return e->error = j->result;
    const uint32_t record = uint32_t(j->result);
    const size_t take = std::min(size_t(record - e->sent), out->size - out->pos);
    // A block written in place is where it goes already.
    if (j->record + e->sent != dst + out->pos) copy(dst + out->pos, j->record + e->sent, take);
    out->pos += take;
    e->sent += uint32_t(take);
    if (e->sent < record) return record - e->sent;
    e->hash.add(j->hash);
    e->sent = 0;
    e->crew.pop();
  }
  return 0;
}

// Gives the tail slot's input to the crew, with room made in the ring; the
// bytes that wait for the caller's room where there is none.
int64_t give_filling(tolvarine_frame_encoder* e, tolvarine_output* out) {
  while (e->crew.full()) {
    if (const int64_t waiting = drain(e, out, false)) return waiting;
    if (e->crew.full()) e->crew.head(true);
  }
  give_block(e, e->inputs[e->crew.slot(e->crew.given())], e->filling);
  e->filling = 0;
  return 0;
}

int64_t encode_pieces(tolvarine_frame_encoder* e, tolvarine_output* out, tolvarine_input* in) {
  const uint8_t* src = static_cast<const uint8_t*>(in->src);
  if (e->error != 0) return e->error;
  if (e->finished && in->pos < in->size) return error_code(already_finished);
  while (in->pos < in->size) {
    if (!e->open) {
      if (const int64_t waiting = drain(e, out, false)) return waiting;
      open_frame(e);
    }
    if (e->filling == 0 && e->crew.full()) {
      if (const int64_t waiting = drain(e, out, false)) return waiting;
      if (e->crew.full()) e->crew.head(true);
      continue;
    }
    if (e->filling == 0 && !ready_slot(e)) return error_code(out_of_memory);
    uint8_t* slot = e->inputs[e->crew.slot(e->crew.given())];
    const size_t take = std::min(size_t(e->block_size - e->filling), in->size - in->pos);
    copy(slot + e->filling, src + in->pos, take);
    in->pos += take;
    e->filling += uint32_t(take);
    if (e->filling == e->block_size) {
      if (const int64_t waiting = give_filling(e, out)) return waiting;
    }
  }
  const int64_t waiting = drain(e, out, false);
  return waiting < 0 ? waiting : 0;
}

// Ends the frame that is open: the last block, every block taken back, and
// the end; then gives the caller what it has room for.
int64_t end_pieces(tolvarine_frame_encoder* e, tolvarine_output* out, bool finish) {
  if (e->error != 0) return e->error;
  if (finish && !e->written) open_frame(e);
  if (e->open) {
    if (e->filling != 0) {
      if (const int64_t waiting = give_filling(e, out)) return waiting;
    }
    if (const int64_t waiting = drain(e, out, true)) return waiting;
    end_frame(e);
  }
  if (const int64_t waiting = drain(e, out, true)) return waiting;
  if (finish) e->finished = true;
  return 0;
}

int64_t compress_frame(const void* src, size_t n, void* dst, size_t capacity,
                       const tolvarine_frame_options* options) {
  frame_info f;
  unsigned threads;
  if (!frame_settings(options, f, threads)) return error_code(bad_argument);
  if ((n != 0 && src == nullptr) || (capacity != 0 && dst == nullptr)) {
    return error_code(bad_argument);
  }
  if (overlap(src, n, dst, capacity)) return error_code(bad_argument);
  f.content_size = n;
  const uint32_t block_size = 1u << f.block_log;
  const uint64_t blocks = n / block_size + (n % block_size != 0);
  tolvarine_frame_encoder* e = make_encoder(f, threads, blocks == 0 ? 1 : blocks, true);
  if (e == nullptr) return error_code(out_of_memory);
  tolvarine_output out = {dst, capacity, 0};
  const uint8_t* in = static_cast<const uint8_t*>(src);
  open_frame(e);
  int64_t waiting = 0;
  for (uint64_t k = 0; k < blocks && waiting == 0; k++) {
    while (e->crew.full() && waiting == 0) {
      waiting = drain(e, &out, false);
      if (waiting == 0 && e->crew.full()) e->crew.head(true);
    }
    const uint64_t at = k * block_size;
    const uint32_t size = uint32_t(std::min<uint64_t>(block_size, n - at));
    // On one thread, with every block before it written out, a block may be
    // written straight into the caller's room (encode_block); its own
    // buffer is had only where the room may not hold its worst case.
    uint8_t* room = nullptr;
    if (waiting == 0 && e->threads == 1) {
      waiting = drain(e, &out, false);
      room = static_cast<uint8_t*>(dst) + out.pos;
    }
    const bool slot_needed =
        room == nullptr || out.size - out.pos < block_overhead(f.flags) + compress_bound(size);
    if (waiting == 0 && slot_needed && !ready_slot(e)) waiting = error_code(out_of_memory);
    if (waiting == 0) give_block(e, in + at, size, room, out.size - out.pos);
  }
  if (waiting == 0) waiting = end_pieces(e, &out, true);
  free_encoder(e);
  if (waiting < 0) return waiting;
  return waiting != 0 ? error_code(output_room, capacity) : int64_t(out.pos);
}

}  // namespace

}  // namespace tolvarine

extern "C" {

uint64_t tolvarine_frame_compress_bound(uint64_t n) {
  const uint64_t extra = 8 * (n / (1u << smallest_block_log) + 1) + 64;
  return n > UINT64_MAX - extra ? 0 : n + extra;
}

int64_t tolvarine_frame_compress(const void* src, size_t n, void* dst, size_t capacity,
                                 const tolvarine_frame_options* options) {
  return compress_frame(src, n, dst, capacity, options);
}

tolvarine_frame_encoder* tolvarine_frame_encoder_create(const tolvarine_frame_options* options,
                                                        int64_t* error) {
  frame_info f;
  unsigned threads;
  if (!frame_settings(options, f, threads)) {
    tell(error, error_code(bad_argument));
    return nullptr;
  }
  f.flags &= uint8_t(~has_content_size);
  tolvarine_frame_encoder* e = make_encoder(f, threads, 0, false);
  tell(error, e != nullptr ? 0 : error_code(out_of_memory));
  return e;
}

int64_t tolvarine_frame_encoder_compress(tolvarine_frame_encoder* e, tolvarine_output* out,
                                         tolvarine_input* in) {
  if (e == nullptr || in == nullptr || !good_pieces(out, in)) return error_code(bad_argument);
  return encode_pieces(e, out, in);
}

int64_t tolvarine_frame_encoder_flush(tolvarine_frame_encoder* e, tolvarine_output* out) {
  if (e == nullptr || !good_pieces(out, nullptr)) return error_code(bad_argument);
  return end_pieces(e, out, false);
}

int64_t tolvarine_frame_encoder_finish(tolvarine_frame_encoder* e, tolvarine_output* out) {
  if (e == nullptr || !good_pieces(out, nullptr)) return error_code(bad_argument);
  return end_pieces(e, out, true);
}

void tolvarine_frame_encoder_reset(tolvarine_frame_encoder* e) {
  if (e != nullptr) reset_encoder(e);
}

void tolvarine_frame_encoder_free(tolvarine_frame_encoder* e) { free_encoder(e); }

}  // extern "C"
