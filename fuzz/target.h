// Selects the format a fuzz target is built for: FUZZ_FORMAT is b, pp or pp7.
#pragma once

#include <cstdio>

#include "reference.h"
#include "tolvarine.h"

namespace tolvarine::fuzz {

namespace format = ::tolvarine::FUZZ_FORMAT;
constexpr reference::format reference_format = reference::format::FUZZ_FORMAT;

// On stderr, since targets that run the encoder send stdout to /dev/null.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  __builtin_trap();
}

}  // namespace tolvarine::fuzz
