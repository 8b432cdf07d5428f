// The greedy encoder loop shared by every format. At each position the format
// is asked for a match in the window behind it; the first hit is taken, with
// no look-ahead, and anything else joins a literal run of at most 127 bytes.
// The loop is a template over a format so that each program binds its own
// format at build time and the plug-ins inline into the loop.
//
// A format provides:
//   window_size                               largest distance
//   find_match(in, size, i, s) -> match       length 0 for none
//   write_run_header(out, slot, n)            n in 1..127
//   write_match_token(out, o, L, d) -> width
//   finish_stream(out, o) -> final length
#pragma once

#include <cstdint>

#include "codec/progress.h"
#include "tolvarine.h"

namespace tolvarine {

struct match {
  uint32_t length;  // 0 when there is none
  uint32_t distance;
};

constexpr match no_match = {0, 0};

// out must hold worst_case_stream_size(size) bytes plus the format's pad.
template <class Format>
uint32_t greedy_compress(const uint8_t* in, uint32_t size, uint8_t* out) {
  progress_state progress = start_progress(size);
  uint32_t i = 0;
  uint32_t o = 0;
  uint32_t pending = 0;
  uint32_t slot = 0;

  while (i < size) {
    const uint32_t s = i >= Format::window_size ? i - Format::window_size : 0;
    const match m = Format::find_match(in, size, i, s);
    if (m.length != 0) {
      if (pending != 0) {
        Format::write_run_header(out, slot, pending);
        pending = 0;
      }
      o += Format::write_match_token(out, o, m.length, m.distance);
      i += m.length;
      report_progress(progress, i, m.length);
      continue;
    }
    // The header byte is reserved ahead of the run and filled in when the
    // run closes, so literals are copied once, straight to their place.
    if (pending == longest_literal_run) {
      Format::write_run_header(out, slot, pending);
      pending = 0;
    }
    if (pending == 0) slot = o++;
    out[o++] = in[i++];
    pending++;
    report_progress(progress, i, 1);
  }
  if (pending != 0) Format::write_run_header(out, slot, pending);
  print_final_line(progress);
  return Format::finish_stream(out, o);
}

}  // namespace tolvarine
