"""Files of a stream format, read or written in pieces, as gzip.open gives them."""

import errno
import io
import os

from ._tolvarine import SYNC_FLUSH as _SYNC_FLUSH

# Stream bytes read from the file at a time: a piece decodes to at most
# eight times as much.
READ_SIZE = 64 * 1024


class _Reader(io.RawIOBase):
    """The decoded bytes of a stream read from a binary file in pieces, with
    the position in them. A seek forward decodes and drops; one backward
    starts again from the start of the file, where the file can seek."""

    def __init__(self, file, decompressor_type, first=None):
        self._file = file
        self._decompressor_type = decompressor_type
        self._start = file.tell() if _seekable(file) else 0
        self._restart(first)

    def _restart(self, decompressor=None):
        self._decompressor = decompressor if decompressor is not None else self._decompressor_type()
        self._pending = memoryview(b"")
        self._ended = False
        self._error = None
        self._position = 0

    def readable(self):
        return True

    def seekable(self):
        # Forward seeks decode and drop on any file; only a backward one
        # needs the file to seek.
        return True

    def tell(self):
        return self._position

    def readinto(self, b):
        # A failure stays: every later read raises it again, as gzip does,
        # rather than reading on as if the stream had ended.
        if self._error is not None:
            raise self._error
        with memoryview(b) as view, view.cast("B") as out:
            while not self._pending and not self._ended:
                piece = self._file.read(READ_SIZE)
                if piece is None:
                    return None  # a non-blocking file with nothing yet
                try:
                    if not piece:
                        self._ended = True
                        self._pending = memoryview(self._decompressor.flush())
                    else:
                        self._pending = memoryview(self._decompressor.decompress(piece))
                except Exception as e:
                    self._error = e
                    raise
            n = min(len(out), len(self._pending))
            out[:n] = self._pending[:n]
            self._pending = self._pending[n:]
            self._position += n
            return n

    def seek(self, offset, whence=io.SEEK_SET):
        if whence == io.SEEK_CUR:
            offset += self._position
        elif whence == io.SEEK_END:
            # The end is known only by decoding to it.
            while self.read(READ_SIZE * 8):
                pass
            offset += self._position
        elif whence != io.SEEK_SET:
            raise ValueError(f"invalid whence ({whence!r}, should be 0, 1 or 2)")
        # Before the start is the start, as gzip, lzma and bz2 have it.
        offset = max(offset, 0)
        if offset < self._position:
            self._file.seek(self._start)
            self._restart()
        while self._position < offset:
            if not self.read(min(offset - self._position, READ_SIZE * 8)):
                break
        return self._position


def _seekable(file):
    try:
        return bool(file.seekable())
    except (AttributeError, ValueError, OSError):
        return False


class StreamFile(io.BufferedIOBase):
    """A stream file opened by open(): decoded bytes to read, or bytes to write
    that are compressed as they come. Closing a file being written finishes
    its stream. tell() is the position in the decoded bytes; seek() goes
    anywhere in reading and only forward in writing, where it writes
    zeros."""

    def __init__(self, file, mode, compressor_type, decompressor_type):
        # What close() needs, first: a constructor that fails leaves an object
        # that closes quietly.
        self._file = None
        self._owns_file = False
        self._reading = True
        self._compressor = None
        self._unwritten = memoryview(b"")  # stream bytes the file has not taken yet
        self._failure = None  # what ended a write, where one failed
        if mode not in _FILE_MODES:
            raise ValueError(f"invalid mode: {mode!r}")
        self._reading = mode[0] == "r"
        self.mode = "rb" if self._reading else "wb"
        # The settings are checked before a file is opened or truncated.
        coder = decompressor_type() if self._reading else compressor_type()
        if isinstance(file, (str, bytes, os.PathLike)):
            self._file = io.open(file, mode[0] + "b")
            self._owns_file = True
        elif hasattr(file, "read" if self._reading else "write"):
            self._file = file
        else:
            raise TypeError("file must be a path or a binary file object")
        try:
            self._start(coder, decompressor_type)
        except BaseException:
            if self._owns_file and self._file is not None:
                self._file.close()
            raise

    def _start(self, coder, decompressor_type):
        self.name = getattr(self._file, "name", "")
        if self._reading:
            self._raw = _Reader(self._file, decompressor_type, coder)
            self._buffer = io.BufferedReader(self._raw, buffer_size=READ_SIZE)
        else:
            self._compressor = coder
            # A raw file may take fewer bytes than it is given, or none, as
            # io.BufferedWriter has it; any other object takes them all, as
            # gzip takes its file's write(), whatever it returns.
            self._raw_sink = isinstance(self._file, io.RawIOBase)
            self._written = 0  # decoded bytes written

    def __repr__(self):
        return f"<tolvarine stream file {self.name!r} {self.mode!r} at {id(self):#x}>"

    def _check(self, reading):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        if reading != self._reading:
            raise io.UnsupportedOperation("not readable" if reading else "not writable")
        if self._failure is not None:
            raise OSError(errno.EIO, "an earlier write to this stream file failed, so what the "
                          f"file holds is incomplete: {self._failure}") from self._failure

    def readable(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        return self._reading

    def writable(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        return not self._reading

    def seekable(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        return True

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

    def _keep(self, out):
        # Stream bytes that wait for the file, after those that wait already.
        self._unwritten = memoryview(bytes(self._unwritten) + out) if self._unwritten else (
            memoryview(out))

    def _push(self):
        # Every byte of the stream reaches the file. A raw file may take fewer
        # than it is given, or, non-blocking, none (None): the rest waits.
        while self._unwritten:
            if not self._raw_sink:
                self._file.write(self._unwritten)
                self._unwritten = memoryview(b"")
                return
            n = self._file.write(self._unwritten)
            if n is None:
                raise BlockingIOError(errno.EAGAIN, "the file takes no more bytes now", 0)
            self._unwritten = self._unwritten[n:]

    def _coding(self, step):
        # A failure of the file or the coder once data is taken fails the
        # stream file for good: a retry would write a piece twice. A file that
        # takes nothing now (BlockingIOError) loses nothing: its bytes wait.
        try:
            return step()
        except BlockingIOError:
            raise
        except BaseException as e:
            self._failure = e
            raise

    def write(self, data):
        self._check(False)
        with memoryview(data) as view:
            n = view.nbytes
            out = self._compressor.compress(view)
        # What was given is taken, whatever the file takes now: the stream
        # bytes it leaves wait for the next write, flush or close.
        self._keep(out)
        self._written += n
        try:
            self._coding(self._push)
        except BlockingIOError as e:
            e.characters_written = n
            raise
        return n

    def tell(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        return self._buffer.tell() if self._reading else self._written

    def seek(self, offset, whence=io.SEEK_SET):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        if self._reading:
            return self._buffer.seek(offset, whence)
        if whence == io.SEEK_CUR:
            offset += self._written
        elif whence != io.SEEK_SET:
            raise ValueError("seek from the end is not supported in writing")
        if offset < self._written:
            raise OSError("negative seek in write mode")
        zeros = bytes(min(offset - self._written, READ_SIZE))
        while self._written < offset:
            self.write(zeros[:offset - self._written])
        return self._written

    def flush(self):
        # What was written so far reaches the file whole: a reader of it
        # decodes all of it, and the stream goes on.
        if self.closed:
            raise ValueError("I/O operation on closed file")
        if not self._reading and self._compressor is not None:
            self._check(False)
            self._keep(self._compressor.flush(_SYNC_FLUSH))
            self._coding(self._push)
            self._coding(self._file.flush)

    def fileno(self):
        return self._file.fileno()

    def close(self):
        if self.closed:
            return
        if not self._reading and self._file is not None:
            try:
                if self._failure is not None:
                    self._check(False)  # says once more that the file is incomplete
                if self._compressor is not None:
                    self._keep(self._compressor.flush())
                    self._compressor = None
                self._push()
            except BlockingIOError:
                raise  # still open: close again once the file takes more
            except BaseException:
                self._close_files()
                raise
        self._close_files()

    def _close_files(self):
        try:
            super().close()
        finally:
            if self._owns_file:
                self._file.close()


_FILE_MODES = ("r", "rb", "w", "wb", "a", "ab", "x", "xb")
_TEXT_MODES = ("rt", "wt", "at", "xt")


def open_file(file, mode, compressor_type, decompressor_type, encoding, errors, newline):
    """A StreamFile, or a text file over one, as open() gives it."""
    if mode in _TEXT_MODES:
        # The warning of a text mode without an encoding names the caller's
        # line, as open() and gzip.open() do.
        if hasattr(io, "text_encoding"):  # Python 3.10 and later
            encoding = io.text_encoding(encoding, 3)
        binary = StreamFile(file, mode[0] + "b", compressor_type, decompressor_type)
        return io.TextIOWrapper(binary, encoding, errors, newline)
    if encoding is not None or errors is not None or newline is not None:
        raise ValueError("encoding, errors and newline are for text modes")
    return StreamFile(file, mode, compressor_type, decompressor_type)


def opener(module, compressor_type, decompressor_type):
    """The open() of a format's module."""

    def open(file, mode="rb", *, encoding=None, errors=None, newline=None):
        """A stream file of this format, as gzip.open opens one: file is a path
        or a binary file object; mode "r" or "rb" for decoded bytes to read,
        "w", "wb", "a", "ab", "x" or "xb" for bytes to write, compressed as
        they come, the stream finished at close ("a" adds a stream after
        what the file holds, which decodes as one with it; "x" creates the
        file); "rt", "wt", "at" or "xt" for text, with encoding, errors and
        newline as io.TextIOWrapper takes them. A file object given is not
        closed with the stream file. A bare stream has no end mark or
        checksum: a file cut at a token's end reads back shorter without an
        error. For files, tolvarine.open() writes and reads frames, which
        raise on every cut and damaged byte."""
        return open_file(file, mode, compressor_type, decompressor_type, encoding, errors,
                         newline)

    open.__module__ = module
    open.__qualname__ = "open"
    return open
