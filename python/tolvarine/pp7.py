"""The seven-bit format: 8-byte matches over a 135-byte window, one-byte tokens."""

from ._tolvarine import formats as _formats
from ._file import opener as _opener

compress, decompress, decompress_into, Compressor, Decompressor = _formats["pp7"]
open = _opener(__name__, Compressor, Decompressor)

__all__ = ["compress", "decompress", "decompress_into", "Compressor", "Decompressor", "open"]
