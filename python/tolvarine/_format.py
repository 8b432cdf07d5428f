"""The shape every format's module shares, for the type stubs: the types of
the buffers the calls take, and the calls themselves as the base format has
them (tolvarine.pp and tolvarine.pp7 have the same)."""

from array import array
from mmap import mmap
from typing import Union

from ._file import StreamFile
from .b import Compressor, Decompressor, compress, decompress, decompress_into, open

Readable = Union[bytes, bytearray, memoryview, mmap, array]
Writable = Union[bytearray, memoryview, mmap, array]

__all__ = ["Readable", "Writable", "StreamFile", "compress", "decompress", "decompress_into", "Compressor",
           "Decompressor", "open"]
