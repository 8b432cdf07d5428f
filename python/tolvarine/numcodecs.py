"""A numcodecs codec, for Zarr, Dask and the engines that take numcodecs'
codecs: each chunk stored as one frame, so that a chunk says which format
wrote it and a damaged one raises instead of giving wrong numbers.

    Tolvarine(format="b", threads=None, block_size=1 << 20, checksum=True)

Its id is "tolvarine"; an installed package registers it through the
"numcodecs.codecs" entry point, so numcodecs.get_codec({"id": "tolvarine"})
and Zarr find it without an import. threads codes a chunk's blocks on that
many threads (0: every processor); None takes the process's setting,
set_threads(), which is 1 unless set, since Dask and Zarr already code chunks
in parallel. Threads are the running process's choice: they are never
written to an array's metadata, and a threads value that older metadata
carries is ignored, so that no file decides how many threads its reader
starts.
"""

from numcodecs.abc import Codec
from numcodecs.compat import ensure_contiguous_ndarray
from numcodecs.registry import register_codec

from . import FORMATS, frame as _frame

_threads = 1


def set_threads(threads):
    """The threads of every codec made with threads=None, from now on, as
    numcodecs.blosc.set_nthreads sets Blosc's; returns the previous value."""
    global _threads
    previous = _threads
    _frame.compress(b"", threads=threads)  # checked as every call checks it
    _threads = int(threads)
    return previous


class Tolvarine(Codec):
    """Chunks as Tolvarine frames of the format given: "b" (the default: the
    fastest to decode of the two that compress best), "pp" (smaller, slower)
    or "pp7" (the fastest to decode, the largest), at a level from 1 (the
    fastest) to 4, 3 by default (tolvarine.frame's LEVEL_* constants)."""

    codec_id = "tolvarine"

    def __init__(self, format="b", threads=None, block_size=1 << 20, checksum=True,
                 level=_frame.LEVEL_DEFAULT):
        if format not in FORMATS:
            choices = ", ".join(map(repr, FORMATS[:-1])) + f" or {FORMATS[-1]!r}"
            raise ValueError(f"format must be {choices}, not {format!r}")
        self.format = format
        self.threads = None if threads is None else int(threads)
        self.block_size = int(block_size)
        self.checksum = bool(checksum)
        self.level = int(level)
        # The settings are checked once, here, rather than at the first chunk.
        _frame.compress(b"", format=format, threads=self._threads(), block_size=self.block_size,
                        level=self.level)

    def _threads(self):
        return _threads if self.threads is None else self.threads

    def get_config(self):
        # The chunks' settings alone: threads belong to the process. The level
        # is kept only where it is not the default, so that the metadata of
        # arrays at the default stays what earlier versions read.
        config = {"id": self.codec_id, "format": self.format, "block_size": self.block_size,
                  "checksum": self.checksum}
        if self.level != _frame.LEVEL_DEFAULT:
            config["level"] = self.level
        return config

    @classmethod
    def from_config(cls, config):
        config = {k: v for k, v in config.items() if k not in ("id", "threads")}
        return cls(**config)

    def encode(self, buf):
        # Any contiguous array, in C or Fortran order, is read in place.
        data = ensure_contiguous_ndarray(buf)
        return _frame.compress(data, format=self.format, threads=self._threads(),
                               block_size=self.block_size, checksum=self.checksum,
                               level=self.level)

    def decode(self, buf, out=None):
        data = ensure_contiguous_ndarray(buf)
        if out is None:
            return _frame.decompress(data, threads=self._threads())
        room = ensure_contiguous_ndarray(out)
        n = _frame.decompress_into(data, room, threads=self._threads())
        if n != room.nbytes:
            raise ValueError(f"the chunk holds {n} bytes, not the {room.nbytes} of out")
        return out

    def __repr__(self):
        return (f"Tolvarine(format={self.format!r}, threads={self.threads}, "
                f"block_size={self.block_size}, checksum={self.checksum}, level={self.level})")


# Imported, the codec is known by its id even where the package is not
# installed, as numcodecs' own codecs are.
register_codec(Tolvarine)

__all__ = ["Tolvarine", "set_threads"]
