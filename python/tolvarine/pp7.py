"""The seven-bit format: 8-byte matches over a 135-byte window, one-byte tokens."""

from ._codec import codec as _codec

compress, decompress = _codec("pp7")
