"""The base format: 8-byte matches over a 16,391-byte window."""

from ._codec import codec as _codec

compress, decompress = _codec("b")
