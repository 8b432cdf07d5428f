"""Files of a stream format, read or written in pieces, as gzip.open gives them."""

import io
import os

# Stream bytes read from the file at a time: a piece decodes to at most
# eight times as much.
READ_SIZE = 64 * 1024


class _Reader(io.RawIOBase):
    """The decoded bytes of a stream read from a binary file in pieces."""

    def __init__(self, file, decompressor):
        self._file = file
        self._decompressor = decompressor
        self._pending = memoryview(b"")
        self._ended = False

    def readable(self):
        return True

    def readinto(self, b):
        with memoryview(b) as view, view.cast("B") as out:
            while not self._pending and not self._ended:
                piece = self._file.read(READ_SIZE)
                if not piece:
                    self._ended = True
                    self._pending = memoryview(self._decompressor.flush())
                else:
                    self._pending = memoryview(self._decompressor.decompress(piece))
            n = min(len(out), len(self._pending))
            out[:n] = self._pending[:n]
            self._pending = self._pending[n:]
            return n


class StreamFile(io.BufferedIOBase):
    """A stream file opened by open(): decoded bytes to read, or bytes to write
    that are compressed as they come. Closing a file being written finishes
    its stream."""

    def __init__(self, file, mode, compressor_type, decompressor_type):
        if mode in ("r", "rb"):
            self._reading = True
        elif mode in ("w", "wb"):
            self._reading = False
        else:
            raise ValueError(f"invalid mode: {mode!r} (use 'rb' or 'wb')")
        if isinstance(file, (str, bytes, os.PathLike)):
            self._file = io.open(file, "rb" if self._reading else "wb")
            self._owns_file = True
            try:
                self._start(compressor_type, decompressor_type)
            except BaseException:
                self._file.close()
                raise
            return
        elif hasattr(file, "read" if self._reading else "write"):
            self._file = file
            self._owns_file = False
        else:
            raise TypeError("file must be a path or a binary file object")
        self._start(compressor_type, decompressor_type)

    def _start(self, compressor_type, decompressor_type):
        self.name = getattr(self._file, "name", "")
        self.mode = "rb" if self._reading else "wb"
        if self._reading:
            raw = _Reader(self._file, decompressor_type())
            self._buffer = io.BufferedReader(raw, buffer_size=READ_SIZE)
        else:
            self._compressor = compressor_type()

    def _check(self, reading):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        if reading != self._reading:
            raise io.UnsupportedOperation("not readable" if reading else "not writable")

    def readable(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        return self._reading

    def writable(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        return not self._reading

    def seekable(self):
        return False

    def read(self, size=-1):
        self._check(True)
        return self._buffer.read(size)

    def read1(self, size=-1):
        self._check(True)
        return self._buffer.read1(size)

    def readinto(self, b):
        self._check(True)
        return self._buffer.readinto(b)

    def readinto1(self, b):
        self._check(True)
        return self._buffer.readinto1(b)

    def peek(self, size=0):
        self._check(True)
        return self._buffer.peek(size)

    def readline(self, size=-1):
        self._check(True)
        return self._buffer.readline(size)

    def write(self, data):
        self._check(False)
        with memoryview(data) as view:
            self._file.write(self._compressor.compress(view))
            return view.nbytes

    def flush(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        if not self._reading:
            self._file.flush()

    def fileno(self):
        return self._file.fileno()

    def close(self):
        if self.closed:
            return
        try:
            if not self._reading:
                self._file.write(self._compressor.flush())
        finally:
            try:
                super().close()
            finally:
                if self._owns_file:
                    self._file.close()


def opener(module, compressor_type, decompressor_type):
    """The open() of a format's module."""

    def open(file, mode="rb"):
        """A stream file of this format: file is a path or a binary file object,
        mode "rb" (decoded bytes to read) or "wb" (bytes to write, compressed
        as they come, the stream finished at close). A file object given is
        not closed with the stream file."""
        return StreamFile(file, mode, compressor_type, decompressor_type)

    open.__module__ = module
    open.__qualname__ = "open"
    return open
