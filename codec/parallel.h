// Compression on several threads that writes the one-thread encoder's stream
// byte for byte.
//
// The match the greedy loop takes at a position depends on the input alone:
// the oldest occurrence of the next bytes in the window behind it, whatever
// tokens came before. So the input is cut into chunks, and a thread finds
// the match at every position of a chunk, with an index of its own started
// one window before the chunk, then parses the chunk from its first position
// as if no literal were pending. The chunks are written out in order by
// whichever thread finds the next one in: the true parse, which enters the
// chunk up to 15 bytes in, takes the found matches one by one until it stands
// where a token of the chunk's parse starts; from there the two agree, and
// from the first match on so do their streams. Up to that match, the true
// parse's literals join the run left open before them and are cut at 127
// from where that run began. The last run and the seven-bit format's pad
// close the stream as in the greedy loop, so the stream is the one the
// one-thread encoder writes, for any chunk size and thread count.
//
// Periodic or crafted data can keep the two parses a match apart for a whole
// chunk. Then nothing is found twice: the true parse takes the chunk's found
// matches one by one, which costs a small part of finding them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>

#include "codec/block_crew.h"
#include "codec/core.h"
#include "codec/greedy.h"

namespace tolvarine {

// A chunk of 1 MiB enters the window before it again, under 2% more work;
// an input of less than two chunks is coded on the calling thread.
constexpr uint32_t parallel_chunk_size = 1u << 20;

// The most threads one call runs, the calling thread among them.
constexpr unsigned most_parallel_threads = most_crew_threads;

// The match at a position as a chunk keeps it, in 16 bits: the length's
// code (1, 2, 3 for 4, 8, 16 bytes; 0 for none) above the distance less the
// length, which every window keeps under 2^14.
inline uint16_t pack_match(match m) {
  if (m.length == 0) return 0;
  const uint32_t code = m.length == 4 ? 1 : m.length == 8 ? 2 : 3;
  return static_cast<uint16_t>((code << 14) | (m.distance - m.length));
}
inline match unpack_match(uint16_t v) {
  const uint32_t code = v >> 14;
  if (code == 0) return no_match;
  const uint32_t length = 2u << code;
  return match{length, (v & 0x3FFFu) + length};
}

// The greedy loop over found matches, from position i with pending literals
// before it, until i reaches end: the same steps as greedy_compress, with
// the answers of positions [first, end) in answers. Moves i, o and pending.
template <class Format>
inline void walk(const uint8_t* in, uint32_t size, const uint16_t* answers, uint32_t first,
                 uint32_t end, uint8_t* out, uint32_t& i, uint32_t& o, uint32_t& pending) {
  while (i < end)
    greedy_step<Format>(in, size, out, unpack_match(answers[i - first]), i, o, pending);
}

// Room for a chunk's stream: every byte a literal, and the 31 bytes that a
// run's block copy writes past it.
inline size_t chunk_stream_room(uint32_t chunk) { return worst_case_stream_size(chunk) + 32; }

// The resynchronisation span: positions at a chunk's start where the writer
// looks for a token of the chunk's own parse. The true parse enters a chunk at its first
// position or up to 15 bytes later, past a match that crosses the edge, and
// where the two are out of phase, one of them meets a literal and falls in
// step with the other within a few tokens, in all but periodic data.
constexpr uint32_t resync_span = 4096;

// One chunk as a thread leaves it for the writer: the match at each
// of its positions, and the stream of a parse that starts at its first
// position with no literals pending. From any position where a token of
// both parses starts, the two go on alike.
struct chunk_result {
  uint16_t* answers;
  uint8_t* stream;
  uint32_t stream_length;             // bytes before the open run at the end
  uint32_t end;                       // where the parse left the chunk
  uint32_t pending;                   // literals of its open run there
  uint64_t starts[resync_span / 64];  // positions of the span where a token starts
  uint32_t start_out[resync_span];    // and where it lies in the stream, if a match
  uint32_t later_at;                  // the first match past the span, or no_position
  uint32_t later_out;
};

inline bool starts_at(const chunk_result& r, uint32_t q) {
  return (r.starts[q / 64] >> (q % 64)) & 1;
}

// What the threads share. Chunk k goes into slot k % slots, once chunk
// k - slots has been written out; the lock guards next, written, writing and
// done. Whichever thread finds the next chunk to write in writes it, and
// those in after it, so that no chunk waits on a thread busy with another;
// the greedy loop's state, i, o and pending, belongs to the writer.
struct parallel_job {
  const uint8_t* in;
  uint32_t size;
  uint8_t* out;
  uint32_t chunk;   // positions a chunk
  uint32_t chunks;  // chunks of the input
  uint32_t slots;   // chunks held at once
  chunk_result* results;
  uint8_t* done;  // for each slot: 1 when its chunk is in
  void (*find_all)(const parallel_job&, void* work, uint32_t k);
  void (*write_chunk)(parallel_job&, uint32_t k);
  std::mutex lock;
  std::condition_variable changed;
  uint32_t next;     // the next chunk to take
  uint32_t written;  // chunks written out
  bool writing;
  uint32_t i, o, pending;
};

// Whether a format's index is one chain index, of one key length.
template <class Index, class = void>
struct one_index : std::false_type {};
template <class Index>
struct one_index<Index, std::void_t<decltype(Index::needle_length)>> : std::true_type {};

// Finds the match at every position of chunk k with the index in work, then
// parses the chunk from its first position.
template <class Format>
void find_all(const parallel_job& job, void* work, uint32_t k) {
  using index = typename Format::index;
  static_assert(sizeof(index) <= compress_work_size, "the work area holds the index");
  static_assert(Format::window_size <= (1u << 14) + 7, "a distance less its length fits 14 bits");
  index& x = *new (work) index;
  chunk_result& r = job.results[k % job.slots];
  const uint32_t first = k * job.chunk;
  const uint32_t end = first + job.chunk < job.size ? first + job.chunk : job.size;
  const uint32_t from = first > Format::window_size ? first - Format::window_size : 0;
  Format::start_index(x, job.in, job.size, random_hash_keys(), from);
  if constexpr (one_index<index>::value) {
    // One key length: each position straight into the index, which answers
    // as the greedy loop's probe would, without the probe's steps around it
    // (a quarter of the seven-bit format's work).
    constexpr uint32_t n = index::needle_length;
    // Positions from limit on have no key: they have no match, and no later
    // position needs them.
    const uint32_t keyed = end < x.limit ? end : x.limit;
    for (uint32_t q = x.entered; q < first && q < keyed; q++) enter(x, job.in, q);
    for (uint32_t p = first; p < keyed; p++) {
      const uint32_t q = enter(x, job.in, p);
      r.answers[p - first] = q != no_position && q + n <= p ? pack_match(match{n, p - q}) : 0;
    }
    for (uint32_t p = keyed > first ? keyed : first; p < end; p++) r.answers[p - first] = 0;
  } else {
    for (uint32_t p = first; p < end; p++) {
      const uint32_t s = p >= Format::window_size ? p - Format::window_size : 0;
      r.answers[p - first] = pack_match(Format::find_match_indexed(x, job.in, job.size, p, s));
    }
  }
  // The chunk's parse, token by token through the span, then on to the
  // first match after it, then to the end.
  uint32_t i = first;
  uint32_t o = 0;
  uint32_t pending = 0;
  for (uint64_t& bits : r.starts) bits = 0;
  while (i < end && i < first + resync_span) {
    const uint32_t q = i - first;
    r.starts[q / 64] |= uint64_t(1) << (q % 64);
    r.start_out[q] = o + (r.answers[q] != 0 && pending != 0 ? 1 + pending : 0);
    walk<Format>(job.in, job.size, r.answers, first, i + 1, r.stream, i, o, pending);
  }
  r.later_at = no_position;
  while (i < end && r.answers[i - first] == 0) {
    walk<Format>(job.in, job.size, r.answers, first, i + 1, r.stream, i, o, pending);
  }
  if (i < end) {
    r.later_at = i;
    r.later_out = o + (pending != 0 ? 1 + pending : 0);
  }
  walk<Format>(job.in, job.size, r.answers, first, end, r.stream, i, o, pending);
  r.stream_length = o;
  r.end = i;
  r.pending = pending;
}

using job_lock = std::unique_lock<std::mutex>;

// With the lock held: writes out the chunks that are in, in order, unless
// another thread is at it.
inline void write_ready(parallel_job& job, job_lock& lock) {
  if (job.writing) return;
  job.writing = true;
  while (job.written < job.chunks && job.done[job.written % job.slots]) {
    const uint32_t k = job.written;
    lock.unlock();
    job.write_chunk(job, k);
    lock.lock();
    job.done[k % job.slots] = 0;  // its slot may take a new chunk
    job.written = k + 1;
    job.changed.notify_all();
  }
  job.writing = false;
}

// With the lock held: takes the next chunk whose slot is free and works it;
// false when there is none to take now.
inline bool take_chunk(parallel_job& job, job_lock& lock, void* work) {
  if (job.next >= job.chunks || job.next >= job.written + job.slots) return false;
  const uint32_t k = job.next++;
  lock.unlock();
  job.find_all(job, work, k);
  lock.lock();
  job.done[k % job.slots] = 1;
  job.changed.notify_all();
  return true;
}

// Every thread's loop, the calling thread's too: write what is in, else
// take a chunk, else wait; until every chunk is written, or for a thread
// without a work area, until there is none left to take.
inline void work_chunks(parallel_job& job, void* work) {
  job_lock lock(job.lock);
  for (;;) {
    write_ready(job, lock);
    if (job.written == job.chunks) break;
    if (work != nullptr && take_chunk(job, lock, work)) continue;
    if (work == nullptr && job.next >= job.chunks) break;
    job.changed.wait(lock);
  }
}

inline void parallel_worker(parallel_job* job) {
  // Without a work area this thread only writes; the calling thread has
  // one, so every chunk gets found.
  void* work = std::malloc(compress_work_size);
  work_chunks(*job, work);
  std::free(work);
}

// Writes chunk k's part of the stream at o, given the true parse's position
// i in it and the literals pending before i (the job's), and moves all three
// on to where the true parse leaves the chunk.
template <class Format>
void write_chunk(parallel_job& job, uint32_t k) {
  uint8_t* out = job.out;
  uint32_t& i = job.i;
  uint32_t& o = job.o;
  uint32_t& pending = job.pending;
  const chunk_result& r = job.results[k % job.slots];
  const uint32_t first = k * job.chunk;
  const uint32_t end = first + job.chunk < job.size ? first + job.chunk : job.size;
  const uint32_t room_end = first + resync_span < end ? first + resync_span : end;
  // The true parse takes the found matches one by one until it stands where
  // a token of the chunk's parse starts.
  while (i < room_end && !starts_at(r, i - first)) {
    walk<Format>(job.in, job.size, r.answers, first, i + 1, out, i, o, pending);
  }
  if (i >= room_end) {
    // Periodic data can keep the two parses a match apart for the whole
    // chunk. The answers are all there, so the true parse takes them one
    // by one, at a small part of what finding them cost.
    walk<Format>(job.in, job.size, r.answers, first, end, out, i, o, pending);
    return;
  }
  // From i the two parses agree: their streams agree from the first match
  // on. Up to it, the true parse's literals join those pending before i, and
  // their runs are cut at 127 counting from where that run began.
  uint32_t at = i;
  while (at < room_end && r.answers[at - first] == 0) at++;
  const bool in_room = at < room_end;
  const bool matched = in_room || r.later_at != no_position;
  if (!in_room) at = matched ? r.later_at : end;
  const uint32_t from_out = in_room ? r.start_out[at - first] : r.later_out;
  pending += at - i;
  for (; pending > longest_literal_run; pending -= longest_literal_run) {
    o = close_run<Format>(job.in, job.size, at - pending + longest_literal_run, out, o,
                          longest_literal_run);
  }
  i = at;
  if (!matched) return;  // all literals to the end: the run stays open
  if (pending != 0) o = close_run<Format>(job.in, job.size, at, out, o, pending);
  std::memcpy(out + o, r.stream + from_out, r.stream_length - from_out);
  o += r.stream_length - from_out;
  i = r.end;
  pending = r.pending;
}

// The one-thread encoder's stream of in[0, size) into out, found on up to
// threads threads (0: one per online processor; at most
// most_parallel_threads, the calling thread among them) in chunks of chunk
// bytes.
// Where threads cannot be started it uses fewer, down to the calling thread
// alone; 0 only where not even the calling thread's work area can be had.
// Prints nothing.
template <class Format>
uint32_t compress_parallel(const uint8_t* in, uint32_t size, uint8_t* out, unsigned threads,
                           uint32_t chunk = parallel_chunk_size) {
  // The buffers are sized by the threads that run, which are never more.
  threads = crew_threads(threads);
  if (chunk < 16) chunk = 16;  // a match never steps past a whole chunk
  const uint32_t chunks = size / chunk + (size % chunk != 0);
  if (threads > chunks) threads = chunks;
  void* work = std::malloc(compress_work_size);
  if (work == nullptr) return 0;
  uint32_t length = 0;
  parallel_job job{};
  job.in = in;
  job.size = size;
  job.chunk = chunk;
  job.chunks = chunks;
  job.slots = 2 * threads < chunks ? 2 * threads : chunks;
  bool parallel = threads > 1 && size >= 2 * uint64_t(chunk);
  if (parallel) {
    job.results = static_cast<chunk_result*>(std::calloc(job.slots, sizeof(chunk_result)));
    job.done = static_cast<uint8_t*>(std::calloc(job.slots, 1));
    parallel = job.results != nullptr && job.done != nullptr;
    for (uint32_t q = 0; parallel && q < job.slots; q++) {
      chunk_result& r = job.results[q];
      r.answers = static_cast<uint16_t*>(std::malloc(size_t(chunk) * sizeof(uint16_t)));
      r.stream = static_cast<uint8_t*>(std::malloc(chunk_stream_room(chunk)));
      parallel = r.answers != nullptr && r.stream != nullptr;
    }
  }
  if (parallel) {
    job.find_all = find_all<Format>;
    job.write_chunk = write_chunk<Format>;
    job.out = out;
    std::thread workers[most_parallel_threads - 1];
    unsigned started = 0;
    // A thread that cannot be started leaves the work to those that were.
    try {
      while (started + 1 < threads) {
        workers[started] = std::thread(parallel_worker, &job);
        started++;
      }
    } catch (...) {  // std::system_error, or std::bad_alloc for its state
    }
    work_chunks(job, work);
    for (unsigned t = 0; t < started; t++) workers[t].join();
    uint32_t o = job.o;
    if (job.pending != 0) o = close_run<Format>(in, size, job.i, out, o, job.pending);
    length = Format::finish_stream(out, o);
  } else {
    length = greedy_compress_in<Format, no_progress>(in, size, out, work);
  }
  for (uint32_t q = 0; job.results != nullptr && q < job.slots; q++) {
    std::free(job.results[q].answers);
    std::free(job.results[q].stream);
  }
  std::free(job.results);
  std::free(job.done);
  std::free(work);
  return length;
}

}  // namespace tolvarine
