"""The plus-plus format: 16-byte matches, else 4-byte ones, over a 16,387-byte window."""

from ._tolvarine import formats as _formats
from ._file import opener as _opener

compress, decompress, decompress_into, Compressor, Decompressor = _formats["pp"]
open = _opener(__name__, Compressor, Decompressor)

__all__ = ["compress", "decompress", "decompress_into", "Compressor", "Decompressor", "open"]
