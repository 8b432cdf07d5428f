// Selects the format a fuzz target is built for: FUZZ_FORMAT is a format's
// name, as TOLVARINE_FORMATS lists them.
#pragma once

#include <cstdio>

#include "codec/formats.h"
#include "tests/support/reference.h"
#include "tolvarine.hpp"

namespace tolvarine::fuzz {

// The format's plug-ins (format::format) and its streaming classes, and its
// entry points.
namespace format = ::tolvarine::FUZZ_FORMAT;
using entries = codec<format::format>;
constexpr reference::format reference_format = reference::format::FUZZ_FORMAT;

// On stderr, since targets that run the encoder send stdout to /dev/null.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  __builtin_trap();
}

}  // namespace tolvarine::fuzz
