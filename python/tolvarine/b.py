"""The base format: 8-byte matches over a 16,391-byte window."""

from ._tolvarine import codec as _codec

compress, decompress, decompress_into = _codec("b")

__all__ = ["compress", "decompress", "decompress_into"]
