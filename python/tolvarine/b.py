"""The base format: 8-byte matches over a 16,391-byte window."""

from ._tolvarine import formats as _formats
from ._file import opener as _opener

compress, decompress, decompress_into, Compressor, Decompressor = _formats["b"]
open = _opener(__name__, Compressor, Decompressor)

__all__ = ["compress", "decompress", "decompress_into", "Compressor", "Decompressor", "open"]
