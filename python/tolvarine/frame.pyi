import io
import os
from typing import BinaryIO, NamedTuple, Optional, SupportsIndex, Union

from ._format import Readable, Writable

def compress(data: Readable, format: str = "b", threads: SupportsIndex = 1,
             block_size: SupportsIndex = 1048576, checksum: bool = True,
             block_checksums: bool = False) -> bytes:
    """One frame of data; the same bytes for any threads (0: one per processor)."""

def decompress(data: Readable, threads: SupportsIndex = 1) -> bytes:
    """The content of the frames in data, every checksum checked."""

def decompress_into(data: Readable, out: Writable, threads: SupportsIndex = 1) -> int:
    """Decodes the frames into out and returns the content's length."""

class FrameHeader(NamedTuple):
    skippable: bool
    format: str
    block_size: int
    content_size: Optional[int]
    checksum: bool
    block_checksums: bool
    header_size: int
    skip_size: int

def read_header(data: Readable) -> FrameHeader:
    """The header of the frame data starts with."""

class Compressor:
    """Frames written in pieces; flush(tolvarine.SYNC_FLUSH) ends the frame so far."""
    def __init__(self, *, format: str = "b", threads: SupportsIndex = 1,
                 block_size: SupportsIndex = 1048576, checksum: bool = True,
                 block_checksums: bool = False) -> None: ...
    def compress(self, data: Readable) -> bytes: ...
    def flush(self, mode: SupportsIndex = ...) -> bytes: ...

class Decompressor:
    """Frames decoded in pieces, one after another as one content."""
    def __init__(self, *, threads: SupportsIndex = 1,
                 memory_limit: Optional[SupportsIndex] = None) -> None: ...
    @property
    def needs_input(self) -> bool: ...
    @property
    def eof(self) -> bool: ...
    def decompress(self, data: Readable, max_length: SupportsIndex = -1) -> bytes: ...
    def flush(self) -> bytes: ...

def open(file: Union[str, bytes, os.PathLike, BinaryIO], mode: str = "rb", *,
         format: str = "b", threads: SupportsIndex = 1, block_size: SupportsIndex = 1048576,
         checksum: bool = True, block_checksums: bool = False,
         memory_limit: Optional[SupportsIndex] = None,
         encoding: Optional[str] = None, errors: Optional[str] = None,
         newline: Optional[str] = None) -> Union[io.BufferedIOBase, io.TextIOWrapper]: ...
