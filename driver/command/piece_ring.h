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

  // Buffers for count pieces of size bytes; false for want of memory, the
  // destructor freeing what was had.
  bool allocate(unsigned count, size_t size) {
    count_ = count == 0 ? 1 : count < most_slots ? count : most_slots;
    for (unsigned k = 0; k < count_; k++) {
      slots_[k].data = static_cast<uint8_t*>(std::malloc(size));
      if (slots_[k].data == nullptr) return false;
    }
    return true;
  }

  // For the next pass.
  void reset() {
    std::lock_guard<std::mutex> lock(m_);
    fill_at_ = take_at_ = filled_ = 0;
    why.clear();
  }

  // An empty buffer to fill, waiting for one. The consumer gives back every
  // piece, even after it fails, so the wait always ends.
  uint8_t* acquire() {
    std::unique_lock<std::mutex> lock(m_);
    changed_.wait(lock, [&] { return filled_ < count_; });
    return slots_[fill_at_].data;
  }

  void publish(size_t size, bool end) {
    std::lock_guard<std::mutex> lock(m_);
    slot& s = slots_[fill_at_];
    s.size = size;
    s.end = end;
    fill_at_ = (fill_at_ + 1) % count_;
    filled_++;
    changed_.notify_all();
  }

  // The oldest piece, waiting for it.
  void peek(piece& p) {
    std::unique_lock<std::mutex> lock(m_);
    changed_.wait(lock, [&] { return filled_ > 0; });
    const slot& s = slots_[take_at_];
    p = piece{s.data, s.size, s.end};
  }

  void release() {
    std::lock_guard<std::mutex> lock(m_);
    take_at_ = (take_at_ + 1) % count_;
    filled_--;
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
  unsigned fill_at_ = 0;  // the producer's next slot
  unsigned take_at_ = 0;  // the consumer's next slot
  unsigned filled_ = 0;
  std::mutex m_;
  std::condition_variable changed_;
};

}  // namespace tolvarine
