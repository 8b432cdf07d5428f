// Selects the format a fuzz target is built for: FUZZ_FORMAT is b, pp or pp7.
#pragma once

#include "reference.h"
#include "tolvarine.h"

namespace tolvarine::fuzz {

namespace format = ::tolvarine::FUZZ_FORMAT;
constexpr reference::format reference_format = reference::format::FUZZ_FORMAT;

[[noreturn]] inline void fail(const char* what) {
  __builtin_printf("fuzz check failed: %s\n", what);
  __builtin_trap();
}

}  // namespace tolvarine::fuzz
