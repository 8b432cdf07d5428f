"""Tolvarine's three LZSS stream formats, through the shared C library.

    tolvarine.b     base format: 8-byte matches, 16,391-byte window
    tolvarine.pp    plus-plus format: 16-byte matches, else 4-byte ones
    tolvarine.pp7   seven-bit format: 8-byte matches, 135-byte window

Each has compress(data) -> bytes and decompress(data) -> bytes, taking any
bytes-like object. A stream has no header: decode it with the format that
wrote it. A malformed stream raises MalformedStream, a ValueError whose
offset is the stream offset of the first token that cannot be decoded.
The library is called with the GIL released, so threads code in parallel.
"""

from ._codec import MalformedStream
from . import b, pp, pp7

__all__ = ["b", "pp", "pp7", "MalformedStream"]
