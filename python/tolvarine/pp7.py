"""The seven-bit format: 8-byte matches over a 135-byte window, one-byte tokens."""

from ._tolvarine import codec as _codec

compress, decompress, decompress_into = _codec("pp7")

__all__ = ["compress", "decompress", "decompress_into"]
