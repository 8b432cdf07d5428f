"""The base format: 8-byte matches over a 16,391-byte window."""

from ._tolvarine import codec as _codec, streams as _streams
from ._file import opener as _opener

compress, decompress, decompress_into = _codec("b")
Compressor, Decompressor = _streams("b")
open = _opener(__name__, Compressor, Decompressor)

__all__ = ["compress", "decompress", "decompress_into", "Compressor", "Decompressor", "open"]
