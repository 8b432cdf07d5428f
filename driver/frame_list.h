// What a sequence of frames holds, found by walking its block words rather
// than by decoding: the command's listing (-l). The bytes come from a reader
// in pieces of any length, so a file is walked in fixed memory, one block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvarine {

struct listing {
  uint64_t frames = 0;
  uint64_t skippable = 0;
  uint64_t compressed = 0;  // bytes of the frames
  uint64_t content = 0;     // bytes they decode to
  int format = -1;          // -1 for no frame, -2 where frames differ
  int block_log = -1;
  int content_checksum = -1;
  int block_checksums = -1;
  bool read_failed = false;  // the reader failed: the system says why
};

// Merges a setting into a listing's: -1 is none yet, -2 mixed.
inline void merge_setting(int& field, int value) {
  if (value != -1) field = field == -1 || field == value ? value : -2;
}

// Adds the listing of one file to a total of several.
inline void add_listing(listing& total, const listing& l) {
  total.frames += l.frames;
  total.skippable += l.skippable;
  total.compressed += l.compressed;
  total.content += l.content;
  merge_setting(total.format, l.format);
  merge_setting(total.block_log, l.block_log);
  merge_setting(total.content_checksum, l.content_checksum);
  merge_setting(total.block_checksums, l.block_checksums);
}

// Reads up to size bytes into data: their count, 0 at the end, -1 on a
// failure.
using read_function = int64_t (*)(void* source, uint8_t* data, size_t size);

// Fills l from the frames read and returns 0, or the error code of the
// first fault with its offset: CUT where the bytes end inside a frame or
// there are none, NOT_FRAME, UNSUPPORTED and CHECKSUM for a header,
// MALFORMED for a block size past the frame's block or a last block whose
// tokens are bad. Checksums and blocks other than a frame's last are not
// checked: that takes decoding.
int64_t list_frames(read_function read, void* source, listing& l);

}  // namespace tolvarine
