"""The plus-plus format: 16-byte matches, else 4-byte ones, over a 16,387-byte window."""

from ._codec import codec as _codec

compress, decompress = _codec("pp")
