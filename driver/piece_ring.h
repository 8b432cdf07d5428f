// A fixed ring of buffers through which one thread hands pieces to another,
// in order and without a copy: the producer fills the buffer acquire gives
// it and publishes it; the consumer reads the oldest piece with peek and
// gives its buffer back with release. The command writes on a thread of its
// own with it, so that the system's copy into the page cache overlaps the
// coding.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

namespace tolvarine {

class piece_ring {
 public:
  static constexpr unsigned most_slots = 8;

  struct piece {
    const uint8_t* data;
    size_t size;
    bool end;  // the last piece, which holds nothing
  };

  ~piece_ring() {
    for (slot& s : slots_) std::free(s.data);
  }

  bool allocate(unsigned count, size_t size) {
    count_ = count < most_slots ? count : most_slots;
    for (unsigned k = 0; k < count_; k++) {
      slots_[k].data = static_cast<uint8_t*>(std::malloc(size));
      if (slots_[k].data == nullptr) return false;
    }
    return true;
  }

  // For the next pass.
  void reset() {
    std::lock_guard<std::mutex> lock(m_);
    head_ = tail_ = filled_ = 0;
    stopped_ = false;
    why.clear();
  }

  // An empty buffer to fill, or null once the ring is stopped.
  uint8_t* acquire() {
    std::unique_lock<std::mutex> lock(m_);
    changed_.wait(lock, [&] { return stopped_ || filled_ < count_; });
    return stopped_ ? nullptr : slots_[head_].data;
  }

  void publish(size_t size, bool end) {
    std::lock_guard<std::mutex> lock(m_);
    slot& s = slots_[head_];
    s.size = size;
    s.end = end;
    head_ = (head_ + 1) % count_;
    filled_++;
    changed_.notify_all();
  }

  // The oldest piece, waiting for it; false once the ring is stopped.
  bool peek(piece& p) {
    std::unique_lock<std::mutex> lock(m_);
    changed_.wait(lock, [&] { return stopped_ || filled_ > 0; });
    if (stopped_) return false;
    const slot& s = slots_[tail_];
    p = piece{s.data, s.size, s.end};
    return true;
  }

  void release() {
    std::lock_guard<std::mutex> lock(m_);
    tail_ = (tail_ + 1) % count_;
    filled_--;
    changed_.notify_all();
  }

  // Ends every wait of either side.
  void stop() {
    std::lock_guard<std::mutex> lock(m_);
    stopped_ = true;
    changed_.notify_all();
  }

  std::string why;  // why the consumer failed, set before it says so

 private:
  struct slot {
    uint8_t* data = nullptr;
    size_t size = 0;
    bool end = false;
  };
  slot slots_[most_slots];
  unsigned count_ = 0;
  unsigned head_ = 0, tail_ = 0, filled_ = 0;
  bool stopped_ = false;
  std::mutex m_;
  std::condition_variable changed_;
};

}  // namespace tolvarine
