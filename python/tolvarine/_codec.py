"""The shared library's C interface, through ctypes.

ctypes releases the GIL for the length of every call into a CDLL, so other
threads run while a buffer is coded.
"""

import ctypes
import os

from . import _where

DECODED_CAPACITY = 1 << 30


def _load():
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.normpath(os.path.join(here, _where.library))
    try:
        return ctypes.CDLL(path)
    except OSError:
        # Moved away from the library it was installed with: ask the loader.
        return ctypes.CDLL("libtolvarine.so.1")


_lib = _load()
_lib.tolvarine_compress_bound.restype = ctypes.c_size_t
_lib.tolvarine_compress_bound.argtypes = [ctypes.c_size_t]


class MalformedStream(ValueError):
    """A stream that cannot be decoded; offset is that of its first bad token."""

    def __init__(self, offset):
        super().__init__(f"not a valid stream (bad token at byte {offset})")
        self.offset = offset


def _as_bytes(data):
    """The bytes of any bytes-like object, without a copy for bytes."""
    if isinstance(data, bytes):
        return data
    return memoryview(data).tobytes()


def codec(name):
    """The compress and decompress functions of one format."""
    compress_c = getattr(_lib, f"tolvarine_{name}_compress")
    compress_c.restype = ctypes.c_size_t
    compress_c.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p]
    parallel_c = getattr(_lib, f"tolvarine_{name}_compress_parallel")
    parallel_c.restype = ctypes.c_size_t
    parallel_c.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_uint]
    sizing_c = getattr(_lib, f"tolvarine_{name}_decoded_size")
    sizing_c.restype = ctypes.c_int64
    sizing_c.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    decompress_c = getattr(_lib, f"tolvarine_{name}_decompress")
    decompress_c.restype = ctypes.c_int64
    decompress_c.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t]

    def compress(data, threads=1):
        """The stream of data, a bytes-like object of at most 1 GiB.

        threads is the most threads to find matches on (0: one per
        processor); the stream is the same whatever it is.
        """
        if not isinstance(threads, int) or threads < 0:
            raise ValueError("threads must be a whole number, 0 or more")
        src = _as_bytes(data)
        n = len(src)
        if n == 0:
            return b""
        if n > DECODED_CAPACITY:
            raise ValueError("input larger than 1 GiB, the most a stream can decode to")
        dst = ctypes.create_string_buffer(_lib.tolvarine_compress_bound(n))
        if threads == 1:
            length = compress_c(src, n, dst)
        else:
            length = parallel_c(src, n, dst, min(threads, 1024))
        if length == 0:
            raise MemoryError("no memory for the encoder's work area")
        return ctypes.string_at(dst, length)

    def decompress(data):
        """The bytes that the stream data, a bytes-like object, decodes to."""
        # The decoders read the stream's own bytes in place; the output is
        # sized by a pass over the tokens.
        src = _as_bytes(data)
        n = len(src)
        size = sizing_c(src, n)
        if size < 0:
            raise MalformedStream(-1 - size)
        dst = ctypes.create_string_buffer(size)
        length = decompress_c(src, n, dst, size)
        if length < 0:
            raise MalformedStream(-1 - length)
        return ctypes.string_at(dst, length)

    return compress, decompress
