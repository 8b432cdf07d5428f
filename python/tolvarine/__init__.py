"""Tolvarine's three LZSS stream formats, compiled in.

    tolvarine.b     base format: 8-byte matches, 16,391-byte window
    tolvarine.pp    plus-plus format: 16-byte matches, else 4-byte ones
    tolvarine.pp7   seven-bit format: 8-byte matches, 135-byte window

Each has compress(data, threads=1) -> bytes, decompress(data, max_size=None)
-> bytes and decompress_into(data, out) -> int. data is any contiguous
bytes-like object (bytes, bytearray, memoryview, mmap, array), read in
place; out is any writable one. A stream has no header: decode it with the
format that wrote it. A malformed stream raises MalformedStream, and one
that would decode past the room given OutputTooSmall, and one past the
one-call limit of 1 GiB OneCallLimit: ValueErrors whose offset is the stream
offset of the token that cannot be decoded. open() gives a StreamFile, as
gzip.open does. The GIL is released while a buffer is coded, so threads code
in parallel.

    tolvarine.frame  frames: the streams in a container that says which format
                     wrote it and raises on every cut or damaged byte: the one
                     to use for files, with tolvarine.open()

Every error the codecs raise is a tolvarine.Error, a ValueError. A bare
stream cannot tell a cut or damage: a stream file cut at a token's end reads
back shorter without an error. Frames catch both.
"""

import importlib as _importlib

from ._errors import (ChecksumMismatch, Error, FrameCut, MalformedStream, MemoryLimitExceeded,
                      NotAFrame, OneCallLimit, OutputTooSmall, UnsupportedFrame)
from ._file import StreamFile
from ._tolvarine import FINISH, MAX_THREADS, SYNC_FLUSH, formats as _formats, version as __version__
from . import frame
from .frame import open

# The formats' short names, in the order of their numbers in a frame: each
# has its module, tolvarine.b, tolvarine.pp and so on.
FORMATS = tuple(_formats)
for _name in FORMATS:
    globals()[_name] = _importlib.import_module("." + _name, __name__)

__all__ = [*FORMATS, "frame", "open", "FORMATS", "Error", "MalformedStream", "OutputTooSmall",
           "OneCallLimit", "FrameCut", "ChecksumMismatch", "NotAFrame", "UnsupportedFrame",
           "MemoryLimitExceeded", "StreamFile", "SYNC_FLUSH", "FINISH", "MAX_THREADS"]
