"""Frames: data that comes back exactly, or not at all.

A frame holds its content in independent blocks of one of the three stream
formats, says which, and ends with an end mark and a checksum of the
content, so that a cut, a damaged byte, other data and bytes after the last
frame all raise, with the offset in the frames' bytes. Frames one after
another decode as one content. The blocks are coded on up to threads
threads (0: one per processor); the bytes never depend on it.

    compress(data, format="b", threads=1, block_size=1 << 20, checksum=True,
             block_checksums=False, level=3) -> bytes
    decompress(data, threads=1) -> bytes
    decompress_into(data, out, threads=1) -> int
    read_header(data) -> FrameHeader
    Compressor(format="b", threads=1, ...) and Decompressor(threads=1, ...),
    whose flush(tolvarine.SYNC_FLUSH) ends the frame so far
    open(file, mode="rb", format="b", threads=1, ...)

The level says how hard the encoder looks for matches; every level's frames
decode alike, and nothing in a frame records it:

    LEVEL_FASTEST (1)  4.5 to 7 times as fast as LEVEL_EXACT, about 3.5% larger
    LEVEL_FAST (2)     a little slower, about 2% larger
    LEVEL_NEAREST (3)  the default: the size of LEVEL_EXACT, in less time
    LEVEL_EXACT (4)    the parse of the bare streams and the three programs
"""

import functools as _functools
from typing import NamedTuple as _NamedTuple, Optional as _Optional

from ._tolvarine import (LEVEL_DEFAULT, LEVEL_EXACT, LEVEL_FAST, LEVEL_FASTEST, LEVEL_NEAREST,
                         frame as _frame)
from ._file import open_file as _open_file

compress, decompress, decompress_into, _read_header, Compressor, Decompressor = _frame


class FrameHeader(_NamedTuple):
    """What a frame's header says. A skippable frame holds skip_size bytes of a
    user's own that decode to nothing, and says nothing else."""

    skippable: bool
    format: str
    block_size: int
    content_size: _Optional[int]
    checksum: bool
    block_checksums: bool
    header_size: int
    skip_size: int


def read_header(data):
    """The header of the frame that data starts with."""
    return FrameHeader(*_read_header(data))


def open(file, mode="rb", *, format="b", threads=1, block_size=1 << 20, checksum=True,
         block_checksums=False, level=LEVEL_DEFAULT, memory_limit=None, encoding=None,
         errors=None, newline=None):
    """A file of frames, as gzip.open opens one: file is a path or a binary file
    object; mode "r" or "rb" to read the content of every frame in it, "w",
    "wb", "a", "ab", "x" or "xb" to write a frame, coded as the bytes come
    and ended at close ("a" adds frames after what the file holds); "rt",
    "wt", "at" or "xt" for text, with encoding, errors and newline as
    io.TextIOWrapper takes them. flush() ends the frame so far, so that a
    reader of the file gets all that was written. The frame settings are
    compress()'s; memory_limit is Decompressor's, for reading."""
    compressor = _functools.partial(Compressor, format=format, threads=threads,
                                    block_size=block_size, checksum=checksum,
                                    block_checksums=block_checksums, level=level)
    decompressor = _functools.partial(Decompressor, threads=threads, memory_limit=memory_limit,
                                      concatenated=True)
    return _open_file(file, mode, compressor, decompressor, encoding, errors, newline)


__all__ = ["compress", "decompress", "decompress_into", "read_header", "FrameHeader",
           "Compressor", "Decompressor", "open", "LEVEL_FASTEST", "LEVEL_FAST", "LEVEL_NEAREST",
           "LEVEL_EXACT", "LEVEL_DEFAULT"]
