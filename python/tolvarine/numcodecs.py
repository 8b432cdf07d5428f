"""A numcodecs codec, for Zarr, Dask and the engines that take numcodecs'
codecs: each chunk stored as one frame, so that a chunk says which format
wrote it and a damaged one raises instead of giving wrong numbers.

    Tolvarine(format="b", threads=1, block_size=1 << 20, checksum=True)

Its id is "tolvarine"; an installed package registers it through the
"numcodecs.codecs" entry point, so numcodecs.get_codec({"id": "tolvarine"})
and Zarr find it without an import. threads codes a chunk's blocks on that
many threads (0: every processor); 1 by default, since Dask and Zarr already
code chunks in parallel.
"""

from numcodecs.abc import Codec
from numcodecs.compat import ensure_contiguous_ndarray
from numcodecs.registry import register_codec

from . import frame as _frame


class Tolvarine(Codec):
    """Chunks as Tolvarine frames of the format given: "b" (the default: the
    fastest to decode of the two that compress best), "pp" (smaller, slower)
    or "pp7" (the fastest to decode, the largest)."""

    codec_id = "tolvarine"

    def __init__(self, format="b", threads=1, block_size=1 << 20, checksum=True):
        if format not in ("b", "pp", "pp7"):
            raise ValueError(f"format must be 'b', 'pp' or 'pp7', not {format!r}")
        self.format = format
        self.threads = int(threads)
        self.block_size = int(block_size)
        self.checksum = bool(checksum)
        # The settings are checked once, here, rather than at the first chunk.
        _frame.compress(b"", format=format, threads=self.threads, block_size=self.block_size)

    def encode(self, buf):
        # Any contiguous array, in C or Fortran order, is read in place.
        data = ensure_contiguous_ndarray(buf)
        return _frame.compress(data, format=self.format, threads=self.threads,
                               block_size=self.block_size, checksum=self.checksum)

    def decode(self, buf, out=None):
        data = ensure_contiguous_ndarray(buf)
        if out is None:
            return _frame.decompress(data, threads=self.threads)
        room = ensure_contiguous_ndarray(out)
        n = _frame.decompress_into(data, room, threads=self.threads)
        if n != room.nbytes:
            raise ValueError(f"the chunk holds {n} bytes, not the {room.nbytes} of out")
        return out

    def __repr__(self):
        return (f"Tolvarine(format={self.format!r}, threads={self.threads}, "
                f"block_size={self.block_size}, checksum={self.checksum})")


# Imported, the codec is known by its id even where the package is not
# installed, as numcodecs' own codecs are.
register_codec(Tolvarine)

__all__ = ["Tolvarine"]
