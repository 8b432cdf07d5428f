// A crew of threads that code a frame's blocks, each on its own, and hand
// them back in the order they were given.
//
// Jobs go into a ring of `slots` places: the caller gives jobs at the tail,
// the threads take them in order, and the caller takes them back at the head
// once done, so that what comes out never depends on which thread did what
// or when. With no threads (one asked, or none could be started), a job is
// done at once on the calling thread, which is the same work in the same
// order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tolvarine {

// The most threads one coder runs.
constexpr unsigned most_crew_threads = 64;

// Threads for a request: 0 for one per online processor, at most
// most_crew_threads.
inline unsigned crew_threads(unsigned asked) {
  if (asked == 0) {
    const unsigned online = std::thread::hardware_concurrency();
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

  // Starts up to threads threads, where more than one is asked, over a ring
  // of slots jobs (at least one), and returns how many run: 0 where the
  // calling thread does every job as it is given.
  unsigned start(Job* ring, uint32_t slots, unsigned threads, work_fn work, void* context) {
    ring_ = ring;
    slots_ = slots;
    work_ = work;
    context_ = context;
    head_ = tail_ = next_ = 0;
    started_ = 0;
    if (threads > most_crew_threads) threads = most_crew_threads;
    try {
      while (threads > 1 && started_ < threads && started_ < slots) {
        workers_[started_] = std::thread(&block_crew::serve, this, started_ + 1);
        started_++;
      }
    } catch (...) {  // std::system_error, or std::bad_alloc for a thread's state
    }
    return started_;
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
    stopping_ = false;
  }

  bool full() const { return tail_ - head_ == slots_; }
  bool empty() const { return tail_ == head_; }
  uint64_t given() const { return tail_; }  // jobs given since the start
  uint64_t taken() const { return head_; }  // jobs taken back

  // The place of the next job, filled by the caller before give().
  Job& tail_job() { return ring_[tail_ % slots_]; }

  // Hands the job at the tail to the crew; the ring is not full.
  void give() {
    Job& job = ring_[tail_ % slots_];
    if (started_ == 0) {
      work_(job, 0, context_);
      job.done = true;
      tail_++;
      return;
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      job.done = false;
      tail_++;
    }
    wake_.notify_one();
  }

  // The oldest job given and not taken back: null where there is none, or
  // where it is not done and wait is false.
  Job* head(bool wait) {
    if (head_ == tail_) return nullptr;
    Job& job = ring_[head_ % slots_];
    if (started_ == 0) return &job;
    std::unique_lock<std::mutex> hold(lock_);
    if (!job.done && !wait) return nullptr;
    finished_.wait(hold, [&] { return job.done; });
    return &job;
  }

  // Takes back the job at the head, which is done.
  void pop() { head_++; }

  // Forgets the jobs in hand, once they are done.
  void clear() {
    while (head(true) != nullptr) pop();
  }

 private:
  void serve(unsigned worker) {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [&] { return stopping_ || next_ < tail_; });
      if (next_ == tail_) return;  // stopping, with nothing left to do
      Job& job = ring_[next_ % slots_];
      next_++;
      hold.unlock();
      work_(job, worker, context_);
      hold.lock();
      job.done = true;
      finished_.notify_all();
    }
  }

  Job* ring_ = nullptr;
  uint32_t slots_ = 1;
  work_fn work_ = nullptr;
  void* context_ = nullptr;
  // head_ and tail_ belong to the caller; next_, tail_ as the threads see it
  // and each job's done are guarded by lock_.
  uint64_t head_ = 0, tail_ = 0, next_ = 0;
  bool stopping_ = false;
  unsigned started_ = 0;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::thread workers_[most_crew_threads - 1];
};

}  // namespace tolvarine
