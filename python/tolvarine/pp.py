"""The plus-plus format: 16-byte matches, else 4-byte ones, over a 16,387-byte window."""

from ._tolvarine import codec as _codec

compress, decompress, decompress_into = _codec("pp")

__all__ = ["compress", "decompress", "decompress_into"]
