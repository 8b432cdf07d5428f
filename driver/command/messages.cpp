/*
 * Writes the command's lines to standard error, first wiping any progress line, whose width is
 * shared through progress_width and is 0 when there is none to wipe.
 */
#include "driver/command/messages.h"

#include <cstdarg>
#include <cstdio>

#include "tolvarine.h"

namespace tolvarine {

size_t progress_width = 0;

void clear_progress() {
  if (progress_width == 0) return;
  // Blanks cover the old line between two carriage returns, leaving the cursor at its start.
  std::fprintf(stderr, "\r%*s\r", int(progress_width), "");
  std::fflush(stderr);
  progress_width = 0;
}

void say(const char* message, ...) {
  clear_progress();
  std::fputs("tolvarine: ", stderr);
  va_list args;
  va_start(args, message);
  std::vfprintf(stderr, message, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

std::string format_choices(int first) {
  std::string list;
  for (int f = first; f < TOLVARINE_FORMAT_COUNT; f++) {
    if (f > first) list += f + 1 < TOLVARINE_FORMAT_COUNT ? ", " : " or ";
    list += tolvarine_format_name(f);
  }
  return list;
}

}  // namespace tolvarine
