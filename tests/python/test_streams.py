"""Streams in pieces from Python: Compressor, Decompressor and open() against
one call, with random cuts, one-byte pieces, damaged and truncated streams,
and files read and written as a user does."""

import importlib
import io
import lzma
import pathlib
import random
import shutil
import time

import pytest

import tolvarine

FORMATS = [importlib.import_module("tolvarine." + name) for name in tolvarine._tolvarine.formats]
ROOT = pathlib.Path(__file__).resolve().parents[2]
CORPUS = ROOT.parent / "shared" / "corpus"


def inputs():
    data = [ROOT.joinpath("README.md").read_bytes() * 3, bytes(70000) + b"tail" * 9, b"", b"x"]
    for name in ["alice29.txt.xz", "kennedy.xls.xz"]:
        path = CORPUS / name
        if path.exists():
            data.append(lzma.decompress(path.read_bytes()))
    return data


@pytest.fixture(scope="module", params=FORMATS, ids=lambda f: f.__name__.split(".")[-1])
def fmt(request):
    return request.param


def cut(data, rng, largest):
    """data in pieces of 1 byte to largest bytes."""
    pieces, at = [], 0
    while at < len(data):
        n = rng.randint(1, rng.choice([1, 16, 1000, largest]))
        pieces.append(data[at:at + n])
        at += n
    return pieces


def compress_pieces(fmt, pieces):
    c = fmt.Compressor()
    return b"".join(c.compress(p) for p in pieces) + c.flush()


def decompress_pieces(fmt, pieces):
    d = fmt.Decompressor()
    return b"".join(d.decompress(p) for p in pieces) + d.flush()


@pytest.mark.parametrize("data", inputs(), ids=lambda d: f"{len(d)}B")
def test_random_pieces_give_one_calls_bytes(fmt, data):
    rng = random.Random(len(data))
    stream = fmt.compress(data)
    for _ in range(3):
        assert compress_pieces(fmt, cut(data, rng, 100 * 1024)) == stream
        assert decompress_pieces(fmt, cut(stream, rng, 100 * 1024)) == data


def test_one_byte_pieces(fmt):
    data = ROOT.joinpath("README.md").read_bytes()[:20000]
    stream = fmt.compress(data)
    assert compress_pieces(fmt, [data[k:k + 1] for k in range(len(data))]) == stream
    assert decompress_pieces(fmt, [stream[k:k + 1] for k in range(len(stream))]) == data


def test_pieces_of_every_kind_of_buffer(fmt):
    data = ROOT.joinpath("README.md").read_bytes()
    stream = fmt.compress(data)
    c = fmt.Compressor()
    got = c.compress(bytearray(data[:5000])) + c.compress(memoryview(data)[5000:]) + c.flush()
    assert got == stream
    d = fmt.Decompressor()
    assert d.decompress(memoryview(bytearray(stream))) + d.flush() == data
    with pytest.raises(TypeError):
        fmt.Compressor().compress(memoryview(data)[::2])
    with pytest.raises(TypeError):
        fmt.Decompressor().decompress("text")


def malformed(fmt, stream):
    try:
        fmt.decompress(stream)
    except tolvarine.MalformedStream:
        return True
    return False


def one_call_offset(fmt, stream):
    with pytest.raises(tolvarine.MalformedStream) as e:
        fmt.decompress(stream)
    return e.value.offset


def test_damaged_and_truncated_streams_at_one_calls_offset(fmt):
    data = ROOT.joinpath("README.md").read_bytes()
    stream = fmt.compress(data)
    rng = random.Random(7)
    bad = [stream[:-1], stream[:1], bytes([0xFF]) * 4]
    bad += [stream[:rng.randrange(len(stream))] for _ in range(10)]
    for _ in range(300):
        damaged = bytearray(stream)
        for _ in range(4):
            damaged[rng.randrange(len(damaged))] ^= rng.randrange(1, 256)
        bad.append(bytes(damaged))
    bad = [s for s in bad if malformed(fmt, s)]
    assert len(bad) > 10
    for s in bad:
        offset = one_call_offset(fmt, s)
        d = fmt.Decompressor()
        with pytest.raises(tolvarine.MalformedStream) as e:
            for p in cut(s, rng, 3000):
                d.decompress(p)
            d.flush()
        assert e.value.offset == offset
        with pytest.raises(tolvarine.MalformedStream):  # and it stays bad
            d.decompress(b"")


def test_a_flushed_compressor_takes_no_more(fmt):
    c = fmt.Compressor()
    stream = c.compress(b"abc") + c.flush()
    assert stream == fmt.compress(b"abc")
    with pytest.raises(ValueError):
        c.compress(b"more")
    with pytest.raises(TypeError):
        fmt.Compressor(1)


def test_open_writes_and_reads_files(fmt, tmp_path):
    data = b"".join(b"line %d of a file in pieces\n" % k for k in range(20000))
    path = tmp_path / "lines.Tolvarine"
    with fmt.open(path, "wb") as f:
        for k in range(0, len(data), 7777):
            assert f.write(data[k:k + 7777]) == len(data[k:k + 7777])
    assert path.read_bytes() == fmt.compress(data)
    with fmt.open(str(path)) as f:
        assert f.readline() == b"line 0 of a file in pieces\n"
        assert f.read(5) == b"line "
        buffer = bytearray(10)
        assert f.readinto(buffer) == 10 and bytes(buffer) == b"1 of a fil"
        rest = f.read()
    assert data == b"line 0 of a file in pieces\nline 1 of a fil" + rest
    with fmt.open(path, "rb") as f:
        assert list(f) == data.splitlines(keepends=True)
    assert f.closed


def test_open_on_file_objects_and_copyfileobj(fmt):
    data = ROOT.joinpath("README.md").read_bytes() * 4
    sink = io.BytesIO()
    with fmt.open(sink, "wb") as f:
        shutil.copyfileobj(io.BytesIO(data), f, 1000)
    assert not sink.closed  # a file object given stays open
    assert sink.getvalue() == fmt.compress(data)
    copy = io.BytesIO()
    with fmt.open(io.BytesIO(sink.getvalue())) as f:
        shutil.copyfileobj(f, copy)
    assert copy.getvalue() == data


def test_open_reports_cut_streams_and_wrong_use(fmt, tmp_path):
    stream = fmt.compress(ROOT.joinpath("README.md").read_bytes())
    cut_short = next(stream[:n] for n in range(len(stream) - 1, 0, -1) if malformed(fmt, stream[:n]))
    with fmt.open(io.BytesIO(cut_short)) as f:
        with pytest.raises(tolvarine.MalformedStream):
            f.read()
    with pytest.raises(ValueError):
        fmt.open(tmp_path / "x", "r+b")
    with pytest.raises(TypeError):
        fmt.open(42)
    with fmt.open(tmp_path / "w", "wb") as f:
        with pytest.raises(io.UnsupportedOperation):
            f.read()
    with pytest.raises(ValueError):
        f.write(b"after close")


class Trickle(io.RawIOBase):
    """A raw file that takes at most a few bytes a write, and now and then
    none, as a non-blocking one does; and gives what it holds back in pieces,
    with nothing now and then."""

    def __init__(self, data=b"", most=3, stall_every=0):
        self.data = bytearray(data)
        self.at = 0
        self.most = most
        self.stall_every = stall_every
        self.calls = 0

    def _stalls(self):
        self.calls += 1
        return self.stall_every and self.calls % self.stall_every == 0

    def writable(self):
        return True

    def readable(self):
        return True

    def write(self, b):
        if self._stalls():
            return None
        n = min(len(b), self.most)
        self.data += bytes(b[:n])
        return n

    def readinto(self, b):
        if self._stalls():
            return None
        n = min(len(b), self.most, len(self.data) - self.at)
        b[:n] = self.data[self.at:self.at + n]
        self.at += n
        return n


def test_short_and_refused_writes_lose_nothing(fmt):
    data = ROOT.joinpath("README.md").read_bytes() * 3
    raw = Trickle(most=5)
    with fmt.open(raw, "wb") as f:
        for k in range(0, len(data), 1000):
            assert f.write(data[k:k + 1000]) == len(data[k:k + 1000])
    assert bytes(raw.data) == fmt.compress(data)
    # A file that takes nothing now: write says how much of its input it
    # took (all of it, kept in the stream), and the rest goes out later.
    raw = Trickle(most=64, stall_every=7)
    f = fmt.open(raw, "wb")
    for k in range(0, len(data), 1000):
        try:
            assert f.write(data[k:k + 1000]) == len(data[k:k + 1000])
        except BlockingIOError as e:
            assert e.characters_written == len(data[k:k + 1000])
    while True:
        try:
            f.close()
            break
        except BlockingIOError:
            pass
    assert bytes(raw.data) == fmt.compress(data)


def test_a_failed_read_fails_again_and_nothing_yet_is_no_end(fmt):
    data = ROOT.joinpath("README.md").read_bytes()
    stream = fmt.compress(data)
    cut_short = next(stream[:n] for n in range(len(stream) - 1, 0, -1) if malformed(fmt, stream[:n]))
    with fmt.open(io.BytesIO(cut_short)) as f:
        for read in [f.read, f.read, lambda: list(f), lambda: f.read(1)]:
            with pytest.raises(tolvarine.MalformedStream):
                read()
    # A non-blocking source with nothing yet: no read ends the data early.
    raw = Trickle(stream, most=100, stall_every=3)
    got = bytearray()
    with fmt.open(raw) as f:
        while True:
            piece = f.read(4096)
            if piece is None:
                continue
            if not piece:
                break
            got += piece
    assert got == data


def test_seek_and_tell(fmt, tmp_path):
    data = bytes(range(256)) * 2000 + ROOT.joinpath("README.md").read_bytes()
    path = tmp_path / "data.Tolvarine"
    with fmt.open(path, "wb") as f:
        assert f.seekable() and f.tell() == 0
        f.write(data[:1000])
        assert f.seek(1500) == 1500  # forward only, with zeros
        with pytest.raises(OSError):
            f.seek(10)
        f.write(data[1500:])
        assert f.tell() == len(data)
    written = data[:1000] + bytes(500) + data[1500:]
    assert fmt.decompress(path.read_bytes()) == written
    with fmt.open(path) as f:
        assert f.read(10) == written[:10] and f.tell() == 10
        assert f.seek(300000) == 300000 and f.read(5) == written[300000:300005]
        assert f.seek(7) == 7 and f.read(3) == written[7:10]
        assert f.seek(-4, io.SEEK_END) == len(written) - 4 and f.read() == written[-4:]
        assert f.seek(-2, io.SEEK_CUR) == len(written) - 2


def test_tarfile_in_every_mode(fmt, tmp_path):
    import tarfile
    members = {"a.txt": b"first\n" * 1000, "b.bin": bytes(range(256)) * 64}
    for name, body in members.items():
        (tmp_path / name).write_bytes(body)
    archive = tmp_path / "files.tar.Tolvarine"
    for mode in ["w", "w:", "w|"]:
        with fmt.open(archive, "wb") as f, tarfile.open(fileobj=f, mode=mode) as tar:
            for name in members:
                tar.add(tmp_path / name, arcname=name)
        for read_mode in ["r", "r:", "r|"]:
            with fmt.open(archive) as f, tarfile.open(fileobj=f, mode=read_mode) as tar:
                got = {m.name: tar.extractfile(m).read() for m in tar}
            assert got == members


def test_modes_as_gzip_open_has_them(fmt, tmp_path):
    path = tmp_path / "modes.Tolvarine"
    with fmt.open(path, "x") as f:
        assert isinstance(f, tolvarine.StreamFile) and str(path) in repr(f)
        f.write(b"one ")
    with pytest.raises(FileExistsError):
        fmt.open(path, "xb")
    with fmt.open(path, "a") as f:
        f.write(b"two ")
    with fmt.open(path, "ab") as f:
        f.write(b"three")
    with fmt.open(path, "r") as f:
        assert f.read() == b"one two three"
    # Streams written one after another decode as one.
    assert fmt.decompress(path.read_bytes()) == b"one two three"
    with fmt.open(path, "wt", encoding="utf-8", newline="\r\n") as f:
        f.write("déjà vu\nsecond line\n")
    assert fmt.decompress(path.read_bytes()) == "déjà vu\r\nsecond line\r\n".encode()
    with fmt.open(path, "rt", encoding="utf-8") as f:
        assert f.readlines() == ["déjà vu\n", "second line\n"]
    with fmt.open(path, "at", encoding="latin-1", errors="replace") as f:
        f.write("€")
    assert fmt.decompress(path.read_bytes()).endswith(b"?")
    for bad in ["r+", "rw", "wbt", "U"]:
        with pytest.raises(ValueError):
            fmt.open(path, bad)
    with pytest.raises(ValueError):
        fmt.open(path, "rb", encoding="utf-8")


@pytest.mark.parametrize("most", [0, 1, 1000, 65536])
def test_decompressor_with_max_length_against_one_call(fmt, most):
    data = b"".join(d for d in inputs() if d)[:400000]
    stream = fmt.compress(data)
    rng = random.Random(most)
    d = fmt.Decompressor()
    assert d.needs_input and not d.eof
    got = bytearray()
    for piece in cut(stream, rng, 50000):
        got += d.decompress(piece, max_length=most)
        assert len(got) <= len(data)
        # With room, a call gives output until none waits.
        for _ in range(100000):
            if d.needs_input or most == 0:
                break
            out = d.decompress(b"", most)
            assert len(out) <= most
            got += out
        if most == 0:
            assert not d.needs_input or not piece
            got += d.decompress(b"")  # no bound: all that waits
    got += d.flush()
    assert got == data
    assert d.eof and not d.needs_input
    with pytest.raises(EOFError):
        d.decompress(b"more")
    with pytest.raises(TypeError):
        fmt.Decompressor().decompress(stream, max_length="10")


def test_flush_makes_what_was_written_readable(fmt, tmp_path):
    path = tmp_path / "log.Tolvarine"
    lines = [b"log line %d\n" % k * (1 + k % 7) for k in range(200)]
    with fmt.open(path, "wb") as f:
        for k, line in enumerate(lines):
            f.write(line)
            if k % 10 == 0:
                f.flush()
                # A reader of what has reached the file gets all of it.
                assert fmt.decompress(path.read_bytes()) == b"".join(lines[:k + 1])
    assert fmt.decompress(path.read_bytes()) == b"".join(lines)
    # Compressor's own sync flush, and the end after it.
    c = fmt.Compressor()
    part = c.compress(b"first part ") + c.flush(tolvarine.SYNC_FLUSH)
    assert fmt.decompress(part) == b"first part "
    whole = part + c.compress(b"second part") + c.flush()
    assert fmt.decompress(whole) == b"first part second part"
    with pytest.raises(ValueError):
        c.flush(tolvarine.SYNC_FLUSH)
    with pytest.raises(ValueError):
        fmt.Compressor().flush(3)
    # Without flushes the file is the one-call stream.
    assert fmt.Compressor().flush(mode=tolvarine.FINISH) == fmt.compress(b"")


def test_pipes_blocking_and_not(fmt):
    import os
    import threading
    data = ROOT.joinpath("README.md").read_bytes() * 300
    stream = fmt.compress(data)
    # Writing into a pipe that a thread drains.
    r, w = os.pipe()
    got = []
    reader = threading.Thread(target=lambda: got.append(os.fdopen(r, "rb").read()))
    reader.start()
    with os.fdopen(w, "wb", buffering=0) as raw, fmt.open(raw, "wb") as f:
        f.write(data)
    reader.join()
    assert got[0] == stream
    # Reading from a non-blocking pipe that a thread fills slowly: nothing
    # yet reads as None, never as the end.
    r, w = os.pipe()
    os.set_blocking(r, False)

    def fill():
        with os.fdopen(w, "wb", buffering=0) as sink:
            for k in range(0, len(stream), 50000):
                sink.write(stream[k:k + 50000])
                time.sleep(0.002)

    writer = threading.Thread(target=fill)
    writer.start()
    out = bytearray()
    nothing_yet = 0
    with os.fdopen(r, "rb", buffering=0) as raw, fmt.open(raw) as f:
        while True:
            piece = f.read(65536)
            if piece is None:
                nothing_yet += 1
                time.sleep(0.001)
                continue
            if not piece:
                break
            out += piece
    writer.join()
    assert out == data

