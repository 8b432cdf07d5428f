# The functions every format module has: tolvarine.b, tolvarine.pp and
# tolvarine.pp7 each re-export these.
from typing import Optional, Union

from mmap import mmap
from array import array

Readable = Union[bytes, bytearray, memoryview, mmap, array]
Writable = Union[bytearray, memoryview, mmap, array]

def compress(data: Readable, threads: int = 1) -> bytes:
    """The stream of data, at most 1 GiB; the same for any threads (0: one per processor)."""

def decompress(data: Readable, max_size: Optional[int] = None) -> bytes:
    """The bytes the stream decodes to; with max_size, at most that many, without sizing first."""

def decompress_into(data: Readable, out: Writable) -> int:
    """Decodes the stream into out and returns the decoded length."""
