// The command's lines on standard error: one each, naming the file, with
// the progress line cleared before any of them.
#pragma once

#include <cstddef>
#include <string>

namespace tolvarine {

// The width of the progress line on the terminal, to be cleared before any
// other line.
extern size_t progress_width;

void clear_progress();

__attribute__((format(printf, 1, 2))) void say(const char* message, ...);

// The name a message gives standard input, as the peers have it.
inline std::string shown(const std::string& name) { return name == "-" ? "stdin" : name; }

// The formats' names from the first as a message lists them: "b, pp or
// pp7".
std::string format_choices(int first = 0);

}  // namespace tolvarine
