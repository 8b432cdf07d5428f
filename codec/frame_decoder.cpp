// The frame decoder in pieces: the frames' bytes parsed as they come,
// blocks decoded on a crew of threads and given back in order.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codec/block_crew.h"
#include "codec/frame_parts.h"
#include "codec/overlap.h"
#include "tolvarine.h"

using namespace tolvarine;

// A frame decoder: the parse of the frames' bytes as they come, a ring of
// blocks in flight, each with its stored bytes and its content, and the
// crew. A block's content is given to the caller only once the word after
// it is read, which tells whether it is its frame's last and so whether it
// may be short.
struct tolvarine_frame_decoder {
  enum part_kind {
    magic,
    header,
    skippable_size,
    skipping,
    word,
    data,
    block_check,
    content_check
  };
  unsigned threads;
  uint32_t slots;
  uint64_t memory_limit;  // bytes for blocks in flight
  decode_job* jobs;
  uint8_t** inputs;  // each slot's stored bytes, inputs_size[s] of them
  uint8_t** outputs;
  uint32_t* input_room;
  uint32_t* output_room;
  uint32_t buffer_size;  // the block size the slots were had for, 0 before the first frame
  block_crew<decode_job> crew;
  frame_tally tally;
  part_kind part;
  uint8_t field[longest_header];  // the fixed field being read: field[0, have) of need
  uint32_t have, need;
  uint64_t offset;    // input bytes taken since the reset
  uint64_t field_at;  // where the field starts
  frame_info frame;
  uint32_t block_size;
  uint64_t skip_left;
  uint32_t stored_size, data_have;
  bool stored;
  uint64_t word_at;
  uint64_t content_checksum;
  bool unfollowed;  // the newest block given waits for the word after it
  bool whole;       // the input so far ends after a whole frame
  uint32_t sent;    // bytes of the head block's content given to the caller
  bool any_frame;   // a frame, not only skippable ones, began since the reset
  bool single;      // stops at the end of the first frame
  bool ended;       // single, and that frame's end is read
  int64_t error;    // reported, and from then on every time
  int64_t pending;  // found by the parse, reported after the blocks before it
};

namespace tolvarine {

namespace {

using frame_decoder = tolvarine_frame_decoder;

void free_slots(frame_decoder* d) {
  for (uint32_t s = 0; s < d->slots; s++) {
    std::free(d->inputs[s]);
    std::free(d->outputs[s]);
    d->inputs[s] = d->outputs[s] = nullptr;
    d->input_room[s] = d->output_room[s] = 0;
  }
  d->buffer_size = 0;
}

void free_decoder(frame_decoder* d) {
  if (d == nullptr) return;
  d->crew.stop();
  if (d->inputs != nullptr && d->outputs != nullptr && d->input_room != nullptr &&
      d->output_room != nullptr) {
    free_slots(d);
  }
  std::free(d->inputs);
  std::free(d->outputs);
  std::free(d->input_room);
  std::free(d->output_room);
  std::free(d->jobs);
  d->~tolvarine_frame_decoder();
  release(d);
}

void start_field(frame_decoder* d, tolvarine_frame_decoder::part_kind part, uint32_t need) {
  d->part = part;
  d->have = 0;
  d->need = need;
  d->field_at = d->offset;
}

void reset_decoder(frame_decoder* d) {
  d->crew.clear();
  start_field(d, tolvarine_frame_decoder::magic, 4);
  d->offset = d->field_at = 0;
  d->unfollowed = d->whole = d->any_frame = d->ended = false;
  d->sent = 0;
  d->error = d->pending = 0;
}

frame_decoder* make_decoder(unsigned threads, uint64_t memory_limit, bool single) {
  void* memory = allocate<frame_decoder>();
  if (memory == nullptr) return nullptr;
  frame_decoder* d = new (memory) frame_decoder;
  d->threads = threads;
  d->memory_limit = memory_limit;
  d->single = single;
  d->slots = threads > 1 ? 2 * threads : 1;
  d->buffer_size = 0;
  d->jobs = static_cast<decode_job*>(std::calloc(d->slots, sizeof(decode_job)));
  d->inputs = static_cast<uint8_t**>(std::calloc(d->slots, sizeof(uint8_t*)));
  d->outputs = static_cast<uint8_t**>(std::calloc(d->slots, sizeof(uint8_t*)));
  d->input_room = static_cast<uint32_t*>(std::calloc(d->slots, sizeof(uint32_t)));
  d->output_room = static_cast<uint32_t*>(std::calloc(d->slots, sizeof(uint32_t)));
  if (d->jobs == nullptr || d->inputs == nullptr || d->outputs == nullptr ||
      d->input_room == nullptr || d->output_room == nullptr) {
    free_decoder(d);
    return nullptr;
  }
  d->crew.start(d->jobs, d->slots, threads, decode_block, nullptr);
  reset_decoder(d);
  return d;
}

// Blocks in flight for the frame begun, which has none yet: as many as the
// memory limit holds at twice the block size each, at most the slots; an
// error where not even one fits. Buffers of another block size are let go.
int64_t plan_blocks(frame_decoder* d) {
  const uint64_t per_block = 2 * uint64_t(d->block_size);
  const uint64_t fit = d->memory_limit / per_block;
  if (fit == 0) return error_code(memory_limit_passed, d->field_at + 7);
  if (d->buffer_size != d->block_size) free_slots(d);
  d->buffer_size = d->block_size;
  d->crew.limit(fit < d->slots ? uint32_t(fit) : d->slots);
  return 0;
}

// Grows a slot's buffer to hold need bytes, at most limit: by doubling, so
// that blocks of growing sizes cost few allocations.
bool grow(uint8_t*& buffer, uint32_t& room, uint32_t need, uint32_t limit) {
  if (room >= need) return true;
  uint64_t size = room > 4096 ? room : 4096;
  while (size < need) size *= 2;
  if (size > limit) size = limit;
  std::free(buffer);
  buffer = static_cast<uint8_t*>(std::malloc(size));
  room = buffer != nullptr ? uint32_t(size) : 0;
  return buffer != nullptr;
}

// The tail slot's buffers for the block whose word was just read: memory by
// what the block can hold, not by the block size the header claims.
bool hold_block(frame_decoder* d) {
  const uint32_t s = d->crew.slot(d->crew.given());
  const uint32_t content = most_content(d->frame.format, d->stored, d->stored_size, d->block_size);
  return grow(d->inputs[s], d->input_room[s], d->stored_size, d->block_size) &&
         grow(d->outputs[s], d->output_room[s], content, d->block_size);
}

// Marks the newest block as followed by the word just read, or by the end
// of what can be read, where no size rule can be known.
void follow(frame_decoder* d, bool last) {
  if (!d->unfollowed) return;
  decode_job& newest = d->jobs[d->crew.slot(d->crew.given() - 1)];
  newest.last = last;
  d->unfollowed = false;
}

// Gives the caller the content of the blocks taken back, in order, waiting
// for those in flight where wait is set. Returns the bytes of the block it
// stopped in for want of room, an error, or 0.
int64_t deliver(frame_decoder* d, tolvarine_output* out, bool wait) {
  uint8_t* dst = static_cast<uint8_t*>(out->dst);
  while (!d->crew.empty()) {
    if (d->unfollowed && d->crew.taken() + 1 == d->crew.given()) return 0;
    decode_job* j = d->crew.head(wait);
    if (j == nullptr) return 0;
    if (!j->counted) {
      j->counted = true;
      if (const int64_t r = d->tally.add(*j)) return d->error = r;
    }
    const uint32_t length = uint32_t(j->result);
    const size_t take = std::min(size_t(length - d->sent), out->size - out->pos);
    copy(dst + out->pos, j->out + d->sent, take);
    out->pos += take;
    d->sent += uint32_t(take);
    if (d->sent < length) return length - d->sent;
    d->sent = 0;
    d->crew.pop();
  }
  return 0;
}

// Room in the ring for the block whose word was just read.
int64_t make_room(frame_decoder* d, tolvarine_output* out) {
  while (d->crew.full()) {
    if (const int64_t r = deliver(d, out, true)) return r;
  }
  return 0;
}

// The frame's end, once its blocks are all given to the caller.
int64_t end_of_frame(frame_decoder* d) {
  if (const int64_t r = d->tally.end(d->word_at, true, d->content_checksum, d->field_at)) {
    return d->error = r;
  }
  d->whole = true;
  start_field(d, tolvarine_frame_decoder::magic, 4);
  return 0;
}

void give_data(frame_decoder* d, uint32_t check) {
  decode_job& j = d->crew.tail_job();
  const uint32_t s = d->crew.slot(d->crew.given());
  j.in = d->inputs[s];
  j.out = d->outputs[s];
  j.stored_size = d->stored_size;
  j.room = most_content(d->frame.format, d->stored, d->stored_size, d->block_size);
  j.block_size = d->block_size;
  j.check = check;
  j.word_at = d->word_at;
  j.format = d->frame.format;
  j.stored = d->stored;
  j.has_check = (d->frame.flags & has_block_checksums) != 0;
  j.hashed = (d->frame.flags & (has_block_checksums | has_content_checksum)) != 0;
  j.last = false;
  j.counted = false;
  d->crew.give();
  d->unfollowed = true;
}

// Acts on a fixed field once it is whole. 0, or an error of the parse.
int64_t field_done(frame_decoder* d) {
  using k = tolvarine_frame_decoder;
  const uint8_t* f = d->field;
  switch (d->part) {
    case k::magic:
      if (std::memcmp(f, frame_magic, 4) == 0) {
        d->part = k::header;
        d->need = header_start;
      } else {
        d->part = k::skippable_size;
        d->need = skippable_header;
      }
      return 0;
    case k::header: {
      if (d->need == header_start) {
        const int64_t size = header_length(f, d->field_at);
        if (size < 0) return size;
        d->need = uint32_t(size);
        return 0;
      }
      const int64_t r = read_header(f, d->need, d->field_at, d->frame);
      if (r < 0) return r;
      d->block_size = 1u << d->frame.block_log;
      if (const int64_t refused = plan_blocks(d)) return refused;
      d->any_frame = true;
      d->tally.start(d->frame);
      d->whole = false;
      start_field(d, k::word, block_word_size);
      return 0;
    }
    case k::skippable_size:
      d->skip_left = get32(f + 4);
      d->part = k::skipping;
      return 0;
    case k::word: {
      uint32_t size;
      bool stored;
      if (!read_word(f, d->block_size, size, stored)) {
        follow(d, true);
        return error_code(malformed_stream, d->field_at);
      }
      follow(d, size == 0);
      d->word_at = d->field_at;
      if (size == 0) {
        const bool checked = (d->frame.flags & has_content_checksum) != 0;
        start_field(d, k::content_check, checked ? content_checksum_size : 0);
        d->content_checksum = 0;
        return 0;
      }
      d->stored_size = size;
      d->stored = stored;
      d->data_have = 0;
      d->part = k::data;
      return 0;
    }
    case k::block_check:
      give_data(d, get32(f));
      start_field(d, k::word, block_word_size);
      return 0;
    case k::content_check: d->content_checksum = d->need != 0 ? get64(f) : 0; return 0;
    default: return 0;
  }
}

int64_t decode_frames(frame_decoder* d, tolvarine_output* out, tolvarine_input* in) {
  using k = tolvarine_frame_decoder;
  if (d->error != 0) return d->error;
  if (d->ended) return 0;
  const uint8_t* src = static_cast<const uint8_t*>(in->src);
  for (;;) {
    if (const int64_t r = deliver(d, out, false)) return r;
    if (d->pending != 0) {
      if (const int64_t r = deliver(d, out, true)) return r;
      return d->error = d->pending;
    }
    // A frame's end waits for its blocks, and a block's bytes for a slot.
    if (d->part == k::content_check && d->have == d->need) {
      if (const int64_t r = deliver(d, out, true)) return r;
      if (const int64_t r = end_of_frame(d)) return r;
      if (d->single) {
        d->ended = true;
        return 0;
      }
      continue;
    }
    if (d->part == k::data && d->data_have == 0) {
      if (const int64_t r = make_room(d, out)) return r;
      if (!hold_block(d)) return d->error = error_code(out_of_memory);
    }
    if (in->pos == in->size) break;
    const size_t left = in->size - in->pos;
    if (d->part == k::skipping) {
      const size_t take = size_t(std::min<uint64_t>(d->skip_left, left));
      in->pos += take;
      d->offset += take;
      d->skip_left -= take;
      if (d->skip_left == 0) {
        d->whole = true;
        start_field(d, k::magic, 4);
      }
      continue;
    }
    if (d->part == k::data) {
      uint8_t* slot = d->inputs[d->crew.slot(d->crew.given())];
      const size_t take = std::min(size_t(d->stored_size - d->data_have), left);
      copy(slot + d->data_have, src + in->pos, take);
      in->pos += take;
      d->offset += take;
      d->data_have += uint32_t(take);
      if (d->data_have == d->stored_size) {
        if (d->frame.flags & has_block_checksums) {
          start_field(d, k::block_check, block_check_size);
        } else {
          give_data(d, 0);
          start_field(d, k::word, block_word_size);
        }
      }
      continue;
    }
    // A fixed field, a byte at a time up to its end: the magic is checked
    // as it comes, so that other data is refused at its first byte.
    const size_t take = std::min(size_t(d->need - d->have), left);
    copy(d->field + d->have, src + in->pos, take);
    if (d->part == k::magic && !magic_prefix(d->field, d->have + take)) {
      d->pending = error_code(not_a_frame, d->field_at);
      continue;
    }
    d->whole = false;
    in->pos += take;
    d->offset += take;
    d->have += uint32_t(take);
    if (d->have < d->need) continue;
    if (const int64_t r = field_done(d)) d->pending = r;
  }
  if (d->part == k::data) return d->stored_size - d->data_have;
  if (d->part == k::skipping) return int64_t(d->skip_left);
  if (d->whole && d->crew.empty()) return 0;
  return d->need > d->have ? d->need - d->have : 1;
}

int64_t finish_frames(frame_decoder* d, tolvarine_output* out) {
  tolvarine_input none = {nullptr, 0, 0};
  const int64_t r = decode_frames(d, out, &none);
  if (r < 0 || (r > 0 && out->pos == out->size)) return r;
  if (r == 0 && d->any_frame) return 0;
  // The input ends inside a frame, or before any but skippable ones.
  follow(d, true);
  if (const int64_t waiting = deliver(d, out, true)) return waiting;
  return d->error = error_code(frame_cut, d->offset);
}

}  // namespace

}  // namespace tolvarine

extern "C" {

tolvarine_frame_decoder* tolvarine_frame_decoder_create(
    const tolvarine_frame_decoder_options* options, int64_t* error) {
  tolvarine_frame_decoder_options o = TOLVARINE_FRAME_DECODER_OPTIONS_INIT;
  if (!read_options(options, o)) {
    tell(error, error_code(bad_argument));
    return nullptr;
  }
  const uint64_t limit = o.memory_limit != 0 ? o.memory_limit : TOLVARINE_FRAME_MEMORY_DEFAULT;
  tolvarine_frame_decoder* d = make_decoder(crew_threads(o.threads), limit, o.single_frame != 0);
  tell(error, d != nullptr ? 0 : error_code(out_of_memory));
  return d;
}

int64_t tolvarine_frame_decoder_decompress(tolvarine_frame_decoder* d, tolvarine_output* out,
                                           tolvarine_input* in) {
  if (d == nullptr || in == nullptr || !good_pieces(out, in)) return error_code(bad_argument);
  return decode_frames(d, out, in);
}

int64_t tolvarine_frame_decoder_finish(tolvarine_frame_decoder* d, tolvarine_output* out) {
  if (d == nullptr || !good_pieces(out, nullptr)) return error_code(bad_argument);
  return finish_frames(d, out);
}

int tolvarine_frame_decoder_ended(const tolvarine_frame_decoder* d) {
  return d != nullptr && d->ended;
}

void tolvarine_frame_decoder_reset(tolvarine_frame_decoder* d) {
  if (d != nullptr) reset_decoder(d);
}

void tolvarine_frame_decoder_free(tolvarine_frame_decoder* d) { free_decoder(d); }

}  // extern "C"
