// The command's ring of output pieces: every piece comes out once, in order
// and whole, whatever the ring's size and however the two threads run.
#include "driver/command/piece_ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace tolvarine {
namespace {

// Piece k holds size_of(k) bytes of k's low byte.
size_t size_of(unsigned k) { return (k * 7919u) % 4096u; }

TEST(PieceRing, PiecesComeOutInOrderAtEverySize) {
  for (const unsigned slots : {0u, 1u, 2u, 6u, piece_ring::most_slots, 100u}) {
    piece_ring ring;
    ASSERT_TRUE(ring.allocate(slots, 4096));
    for (int pass = 0; pass < 2; pass++) {  // the command reuses the ring for each file
      ring.reset();
      constexpr unsigned pieces = 2000;
      std::vector<std::string> seen;
      std::thread consumer([&] {
        piece_ring::piece p;
        for (ring.peek(p); !p.end; ring.peek(p)) {
          seen.emplace_back(reinterpret_cast<const char*>(p.data), p.size);
          ring.release();
        }
        ring.release();
      });
      for (unsigned k = 0; k < pieces; k++) {
        uint8_t* buffer = ring.acquire();
        std::memset(buffer, int(k & 0xFF), size_of(k));
        ring.publish(size_of(k), false);
      }
      ring.acquire();
      ring.publish(0, true);
      consumer.join();
      ASSERT_EQ(seen.size(), size_t(pieces)) << slots;
      for (unsigned k = 0; k < pieces; k++) {
        ASSERT_EQ(seen[k], std::string(size_of(k), char(k & 0xFF))) << slots << " " << k;
      }
    }
  }
}

}  // namespace
}  // namespace tolvarine
