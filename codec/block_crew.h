// A crew of threads that code a frame's blocks, each on its own, and hand
// them back in the order they were given.
//
// Jobs go into a ring of places: the caller gives jobs at the tail, the
// threads take them in order, and the caller takes them back at the head
// once done, so that what comes out never depends on which thread did what
// or when. Threads are started only as jobs wait for them, and the caller
// does the oldest job itself where it would otherwise wait for it to be
// taken: a frame of one block, or many small frames in turn, cost what
// they cost on one thread. With one thread asked, a job is done at once on
// the calling thread, which is the same work in the same order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "tolvarine.h"

namespace tolvarine {

// The most threads one coder runs beside the calling thread, which waits.
constexpr unsigned most_crew_threads = TOLVARINE_MAX_THREADS;

// Threads for a request: 0 for one per online processor, at most
// most_crew_threads. The one rule every interface takes its count from.
inline unsigned crew_threads(unsigned asked) {
  if (asked == 0) {
    // Asked once a process: the count is read from the system, which costs
    // more than a small call's whole work.
    static const unsigned online = std::thread::hardware_concurrency();
    asked = online > 0 ? online : 1;
  }
  return asked < most_crew_threads ? asked : most_crew_threads;
}

// Job is the caller's; work(job, worker, context) does it, worker being 0
// for the calling thread and 1 on for the crew's threads, so that each may
// have scratch of its own.
template <class Job>
class block_crew {
 public:
  using work_fn = void (*)(Job&, unsigned worker, void* context);

  block_crew() = default;
  block_crew(const block_crew&) = delete;
  block_crew& operator=(const block_crew&) = delete;
  ~block_crew() { stop(); }

  // Readies a crew of up to threads threads over a ring of slots jobs (at
  // least one). No thread starts here.
  void start(Job* ring, uint32_t slots, unsigned threads, work_fn work, void* context) {
    ring_ = ring;
    slots_ = in_use_ = slots;
    work_ = work;
    context_ = context;
    oldest_ = newest_ = next_ = 0;
    threads_ = threads < most_crew_threads ? threads : most_crew_threads;
  }

  // Uses only the first slots places of the ring, and at most that many
  // threads, from now on; the ring is empty.
  void limit(uint32_t slots) {
    in_use_ = slots < slots_ ? slots : slots_;
    if (in_use_ == 0) in_use_ = 1;
  }

  // Waits for the jobs in hand and ends the threads.
  void stop() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (unsigned t = 0; t < started_; t++) workers_[t].join();
    started_ = 0;
    idle_ = 0;
    stopping_ = false;
  }

  bool full() const { return newest_ - oldest_ == in_use_; }
  bool empty() const { return newest_ == oldest_; }
  uint64_t given() const { return newest_; }  // jobs given since the start
  uint64_t taken() const { return oldest_; }  // jobs taken back
  uint32_t slot(uint64_t job) const { return uint32_t(job % in_use_); }

  // The place of the next job, filled by the caller before give().
  Job& tail_job() { return ring_[slot(newest_)]; }

  // Hands the job at the tail to the crew; the ring is not full.
  void give() {
    Job& job = ring_[slot(newest_)];
    if (threads_ <= 1) {
      work_(job, 0, context_);
      job.done = true;
      newest_++;
      return;
    }
    const unsigned limit = threads_ < in_use_ ? threads_ : in_use_;
    if (started_ == 0) {
      // No thread runs yet, so nothing is shared: no lock. A thread starts
      // once a second job waits, and takes it.
      job.done = false;
      newest_++;
      if (newest_ - next_ > 1 && limit > 1) start_one();
      return;
    }
    bool more = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      job.done = false;
      newest_++;
      // One waiting job is left for the caller, who does it where it would
      // wait for it; a thread starts only for those past it.
      const uint64_t waiting = newest_ - next_;
      more = waiting > uint64_t(idle_) + 1 && started_ < limit;
    }
    if (more) start_one();
    wake_.notify_one();
  }

  // The oldest job given and not taken back: null where there is none, or
  // where it is not done and wait is false. Waiting, the caller does that
  // job itself where no thread has taken it.
  Job* head(bool wait) {
    if (oldest_ == newest_) return nullptr;
    Job& job = ring_[slot(oldest_)];
    if (threads_ <= 1) return &job;
    if (started_ == 0) {  // the caller alone: nothing is shared
      if (!job.done && wait) {
        next_++;
        work_(job, 0, context_);
        job.done = true;
      }
      return job.done ? &job : nullptr;
    }
    std::unique_lock<std::mutex> hold(lock_);
    if (job.done) return &job;
    if (!wait) return nullptr;
    if (next_ == oldest_) {
      next_++;
      hold.unlock();
      work_(job, 0, context_);
      hold.lock();
      job.done = true;
      return &job;
    }
    finished_.wait(hold, [&] { return job.done; });
    return &job;
  }

  // Takes back the job at the head, which is done.
  void pop() { oldest_++; }

  // Forgets the jobs in hand, once they are done.
  void clear() {
    while (head(true) != nullptr) pop();
  }

 private:
  // Starts one more thread; where none can be started, the caller does the
  // jobs as it waits for them.
  void start_one() {
    std::lock_guard<std::mutex> hold(lock_);
    if (started_ >= threads_) return;
    try {
      workers_[started_] = std::thread(&block_crew::serve, this, started_ + 1);
      started_++;
    } catch (...) {  // std::system_error, or std::bad_alloc for a thread's state
    }
  }

  void serve(unsigned worker) {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      idle_++;
      wake_.wait(hold, [&] { return stopping_ || next_ < newest_; });
      idle_--;
      if (next_ == newest_) return;  // stopping, with nothing left to do
      Job& job = ring_[slot(next_)];
      next_++;
      hold.unlock();
      work_(job, worker, context_);
      hold.lock();
      job.done = true;
      finished_.notify_all();
    }
  }

  Job* ring_ = nullptr;
  uint32_t slots_ = 1, in_use_ = 1;
  unsigned threads_ = 1;
  work_fn work_ = nullptr;
  void* context_ = nullptr;
  // oldest_ and newest_ belong to the caller; next_, newest_ as the threads
  // see it, idle_, started_ and each job's done are guarded by lock_.
  uint64_t oldest_ = 0, newest_ = 0, next_ = 0;
  bool stopping_ = false;
  unsigned started_ = 0, idle_ = 0;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  // Up to as many threads as asked: the calling thread mostly waits for
  // them, and does only the oldest job where none has taken it.
  std::thread workers_[most_crew_threads];
};

}  // namespace tolvarine
