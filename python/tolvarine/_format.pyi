# The functions every format module has: tolvarine.b, tolvarine.pp and
# tolvarine.pp7 each re-export these.
import io
import os
from array import array
from mmap import mmap
from typing import BinaryIO, Literal, Optional, SupportsIndex, Union, final, overload

from ._file import StreamFile as StreamFile

Readable = Union[bytes, bytearray, memoryview, mmap, array]
Writable = Union[bytearray, memoryview, mmap, array]

def compress(data: Readable, threads: SupportsIndex = 1) -> bytes:
    """The stream of data, at most 1 GiB; the same for any threads (0: one per processor)."""

def decompress(data: Readable, max_size: Optional[SupportsIndex] = None) -> bytes:
    """The bytes the stream decodes to; with max_size, at most that many, without sizing first."""

def decompress_into(data: Readable, out: Writable) -> int:
    """Decodes the stream into out and returns the decoded length."""

@final
class Compressor:
    """A stream compressed in pieces: the same bytes as compress() of them all."""
    def __new__(cls) -> "Compressor": ...
    def compress(self, data: Readable, /) -> bytes:
        """The stream's next bytes; the last few input bytes wait for what follows."""
    def flush(self, mode: SupportsIndex = ...) -> bytes:
        """The rest of the stream, at the input's end (mode tolvarine.FINISH); with
        tolvarine.SYNC_FLUSH, what a decoder needs to give all the input so far, and
        the Compressor goes on."""

@final
class Decompressor:
    """A stream decoded in pieces: the same bytes as decompress() of it whole."""
    def __new__(cls) -> "Decompressor": ...
    @property
    def needs_input(self) -> bool:
        """False while input or output that a max_length left waits for a call."""
    @property
    def eof(self) -> bool:
        """True once flush() has ended the stream."""
    def decompress(self, data: Readable, max_length: SupportsIndex = -1) -> bytes:
        """What the whole tokens so far decode to, at most max_length bytes of it where that
        is 0 or more; raises MalformedStream on a bad token, EOFError after flush()."""
    def flush(self) -> bytes:
        """The rest of the stream, at its end: raises MalformedStream if it ended inside a
        token."""

_File = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]", BinaryIO]
_BinaryMode = Literal["r", "rb", "w", "wb", "a", "ab", "x", "xb"]
_TextMode = Literal["rt", "wt", "at", "xt"]

@overload
def open(file: _File, mode: _BinaryMode = "rb", *, encoding: None = None, errors: None = None,
         newline: None = None) -> StreamFile: ...
@overload
def open(file: _File, mode: _TextMode, *, encoding: Optional[str] = None,
         errors: Optional[str] = None, newline: Optional[str] = None) -> io.TextIOWrapper: ...
@overload
def open(file: _File, mode: str, *, encoding: Optional[str] = None,
         errors: Optional[str] = None,
         newline: Optional[str] = None) -> Union[StreamFile, io.TextIOWrapper]: ...
