"""Streams in pieces from Python: Compressor, Decompressor and open() against
one call, with random cuts, one-byte pieces, damaged and truncated streams,
and files read and written as a user does."""

import importlib
import io
import lzma
import pathlib
import random
import shutil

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
        fmt.open(tmp_path / "x", "ab")
    with pytest.raises(TypeError):
        fmt.open(42)
    with fmt.open(tmp_path / "w", "wb") as f:
        with pytest.raises(io.UnsupportedOperation):
            f.read()
    with pytest.raises(ValueError):
        f.write(b"after close")
