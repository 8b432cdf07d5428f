import io
import os
from typing import BinaryIO, Literal, NamedTuple, Optional, SupportsIndex, Union, final, overload

from ._format import Readable, Writable
from ._file import StreamFile

LEVEL_FASTEST: int
LEVEL_FAST: int
LEVEL_NEAREST: int
LEVEL_EXACT: int
LEVEL_DEFAULT: int

def compress(data: Readable, format: str = "b", threads: SupportsIndex = 1,
             block_size: SupportsIndex = 1048576, checksum: bool = True,
             block_checksums: bool = False, level: SupportsIndex = 3) -> bytes:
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

@final
class Compressor:
    """Frames written in pieces; flush(tolvarine.SYNC_FLUSH) ends the frame so far."""
    def __new__(cls, *, format: str = "b", threads: SupportsIndex = 1,
                block_size: SupportsIndex = 1048576, checksum: bool = True,
                block_checksums: bool = False, level: SupportsIndex = 3) -> "Compressor": ...
    def compress(self, data: Readable, /) -> bytes: ...
    def flush(self, mode: SupportsIndex = ...) -> bytes: ...

@final
class Decompressor:
    """One frame decoded in pieces: eof at its end mark, unused_data after it; with
    concatenated=True, frames one after another as one content."""
    def __new__(cls, *, threads: SupportsIndex = 1, memory_limit: Optional[SupportsIndex] = None,
                concatenated: bool = False) -> "Decompressor": ...
    @property
    def needs_input(self) -> bool: ...
    @property
    def eof(self) -> bool: ...
    @property
    def unused_data(self) -> bytes: ...
    def decompress(self, data: Readable, max_length: SupportsIndex = -1) -> bytes: ...
    def flush(self) -> bytes: ...

_File = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]", BinaryIO]

@overload
def open(file: _File, mode: Literal["r", "rb", "w", "wb", "a", "ab", "x", "xb"] = "rb", *,
         format: str = "b", threads: SupportsIndex = 1, block_size: SupportsIndex = 1048576,
         checksum: bool = True, block_checksums: bool = False, level: SupportsIndex = 3,
         memory_limit: Optional[SupportsIndex] = None, encoding: None = None,
         errors: None = None, newline: None = None) -> StreamFile: ...
@overload
def open(file: _File, mode: Literal["rt", "wt", "at", "xt"], *,
         format: str = "b", threads: SupportsIndex = 1, block_size: SupportsIndex = 1048576,
         checksum: bool = True, block_checksums: bool = False, level: SupportsIndex = 3,
         memory_limit: Optional[SupportsIndex] = None, encoding: Optional[str] = None,
         errors: Optional[str] = None, newline: Optional[str] = None) -> io.TextIOWrapper: ...
@overload
def open(file: _File, mode: str, *,
         format: str = "b", threads: SupportsIndex = 1, block_size: SupportsIndex = 1048576,
         checksum: bool = True, block_checksums: bool = False, level: SupportsIndex = 3,
         memory_limit: Optional[SupportsIndex] = None, encoding: Optional[str] = None,
         errors: Optional[str] = None,
         newline: Optional[str] = None) -> Union[StreamFile, io.TextIOWrapper]: ...
