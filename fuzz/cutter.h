// Piece sizes and output rooms for the targets of coders in pieces, drawn
// from a seed the input gives, so that a crash replays with its cuts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvarine::fuzz {

class cutter {
 public:
  // Pieces of up to 2^piece_log bytes, rooms of up to 2^room_log, and rooms
  // of 0 and 1 byte a quarter of the time.
  cutter(uint64_t seed, unsigned piece_log, unsigned room_log)
      : state_(seed | 1), piece_log_(piece_log), room_log_(room_log) {}
  size_t piece() { return 1 + next() % (size_t(1) << (next() % piece_log_)); }
  size_t room() {
    const uint64_t r = next();
    return r % 4 == 0 ? r / 4 % 2 : 1 + r / 4 % (size_t(1) << (r / 8 % room_log_));
  }

 private:
  uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  uint64_t state_;
  unsigned piece_log_, room_log_;
};

}  // namespace tolvarine::fuzz
