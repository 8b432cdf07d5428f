// Room between two pages that may not be touched, for tests that prove a
// call reads and writes only the bytes it is handed.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

namespace tolvarine::test {

// Room of a fixed size between two pages that may not be touched at all.
class fenced {
 public:
  explicit fenced(size_t room) {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
#else
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
#endif
    room_ = (room + page - 1) / page * page;
    mapped_ = room_ + 2 * page;
#if defined(_WIN32)
    void* p = VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p == nullptr) throw std::bad_alloc();
    base_ = static_cast<uint8_t*>(p);
    DWORD old;
    if (!VirtualProtect(base_, page, PAGE_NOACCESS, &old) ||
        !VirtualProtect(base_ + page + room_, page, PAGE_NOACCESS, &old)) {
      throw std::runtime_error("VirtualProtect");
    }
#else
    void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<uint8_t*>(p);
    if (mprotect(base_, page, PROT_NONE) != 0 ||
        mprotect(base_ + page + room_, page, PROT_NONE) != 0) {
      throw std::runtime_error("mprotect");
    }
#endif
    start_ = base_ + page;
  }
  fenced(const fenced&) = delete;
  fenced& operator=(const fenced&) = delete;
#if defined(_WIN32)
  ~fenced() { VirtualFree(base_, 0, MEM_RELEASE); }
#else
  ~fenced() { munmap(base_, mapped_); }
#endif

  // n bytes whose last one is just before a fence, or whose first one is
  // just after the other.
  uint8_t* place(size_t n, bool at_end) const {
    if (n > room_) throw std::length_error("fenced room");
    return at_end ? start_ + room_ - n : start_;
  }

  // A copy of src[0, n), placed.
  const uint8_t* hold(const uint8_t* src, size_t n, bool at_end) const {
    uint8_t* p = place(n, at_end);
    if (n != 0) std::memcpy(p, src, n);
    return p;
  }
  template <class Bytes>
  const uint8_t* hold(const Bytes& b, bool at_end) const {
    return hold(b.data(), b.size(), at_end);
  }

 private:
  uint8_t* base_;
  uint8_t* start_;
  size_t room_;
  size_t mapped_;
};

}  // namespace tolvarine::test
