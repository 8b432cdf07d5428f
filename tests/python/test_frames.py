"""Frames from Python: the same bytes on every thread count, the content back
from every entry point, an error with an offset for every cut and every
damaged byte that changes the content, and files of frames read and written
as a user does."""

import io
import lzma
import pathlib
import pickle
import random

import pytest

import tolvarine
from tolvarine import frame

FORMATS = ["b", "pp", "pp7"]
ROOT = pathlib.Path(__file__).resolve().parents[2]
CORPUS = ROOT.parent / "shared" / "corpus"


def contents():
    rng = random.Random(1)
    data = [b"", b"x", ROOT.joinpath("README.md").read_bytes() * 40,
            bytes(rng.getrandbits(8) for _ in range(70000)) + bytes(200000)]
    path = CORPUS / "kennedy.xls.xz"
    if path.exists():
        data.append(lzma.decompress(path.read_bytes()))
    return data


@pytest.mark.parametrize("fmt", FORMATS)
def test_every_thread_count_writes_the_same_frame_and_every_decoder_reads_it(fmt):
    for data in contents():
        one = frame.compress(data, format=fmt, block_size=1 << 16)
        for threads in (2, 4, 0):
            assert frame.compress(data, format=fmt, threads=threads, block_size=1 << 16) == one
            assert frame.decompress(one, threads=threads) == data
        assert frame.decompress(memoryview(bytearray(one))) == data
        out = bytearray(len(data) + 5)
        assert frame.decompress_into(one, out, threads=3) == len(data)
        assert out[:len(data)] == data
        header = frame.read_header(one)
        assert (header.format, header.block_size, header.content_size) == (fmt, 1 << 16, len(data))
        # In pieces, with a bound on each call's output.
        d = frame.Decompressor(threads=2)
        got = bytearray()
        rng = random.Random(2)
        at = 0
        while at < len(one):
            n = rng.randint(1, 20000)
            got += d.decompress(one[at:at + n], max_length=rng.choice([-1, 1, 70000]))
            at += n
            while not d.needs_input and not d.eof:
                got += d.decompress(b"", max_length=100000)
        assert d.eof and d.unused_data == b""
        got += d.flush()
        assert got == data and d.eof


@pytest.mark.parametrize("fmt", FORMATS)
def test_a_compressor_in_pieces_writes_frames_that_decode_whole(fmt):
    data = contents()[2]
    for threads in (1, 3):
        c = frame.Compressor(format=fmt, threads=threads, block_size=1 << 16, block_checksums=True)
        pieces = [c.compress(data[k:k + 7777]) for k in range(0, len(data), 7777)]
        whole = b"".join(pieces) + c.flush()
        assert frame.decompress(whole) == data
        assert frame.read_header(whole).content_size is None
        assert frame.read_header(whole).block_checksums
        # A sync flush ends a frame: what is written so far decodes to all of it.
        c = frame.Compressor(format=fmt, threads=threads)
        so_far = c.compress(data[:1000]) + c.flush(tolvarine.SYNC_FLUSH)
        assert frame.decompress(so_far) == data[:1000]
        rest = c.compress(data[1000:]) + c.flush()
        assert frame.decompress(so_far + rest) == data


def test_every_cut_and_every_damaged_byte_raises_or_gives_the_content():
    data = contents()[2][:150000]
    for fmt in FORMATS:
        one = frame.compress(data, format=fmt, block_size=1 << 16)
        for end in range(0, len(one), 7):
            with pytest.raises(tolvarine.FrameCut) as cut:
                frame.decompress(one[:end])
            assert cut.value.offset == end
        rng = random.Random(3)
        for at in rng.sample(range(len(one)), 600):
            damaged = bytearray(one)
            damaged[at] ^= 1 << rng.randrange(8)
            try:
                assert frame.decompress(bytes(damaged)) == data
            except (tolvarine.MalformedStream, tolvarine.FrameCut, tolvarine.ChecksumMismatch,
                    tolvarine.NotAFrame, tolvarine.UnsupportedFrame) as e:
                assert 0 <= e.offset <= len(one)


def test_other_data_and_bytes_after_the_frames_raise_with_their_offset():
    data = b"frames one after another " * 2000
    one = frame.compress(data, format="pp")
    cases = [
        (tolvarine.pp.compress(data), tolvarine.NotAFrame, 0),
        (one + b"trailing", tolvarine.NotAFrame, len(one)),
        (one + one[:3], tolvarine.FrameCut, len(one) + 3),
        (b"", tolvarine.FrameCut, 0),
    ]
    for given, error, offset in cases:
        for decode in (frame.decompress, _in_pieces):
            with pytest.raises(error) as e:
                decode(given)
            assert e.value.offset == offset
    # Errors come back whole from another process.
    e = pickle.loads(pickle.dumps(tolvarine.ChecksumMismatch(12)))
    assert isinstance(e, tolvarine.ChecksumMismatch) and e.offset == 12
    # Frames of every format, one after another, are one content.
    frames = b"".join(frame.compress(data[:k], format=f) for k, f in [(10, "b"), (0, "pp7"),
                                                                       (5000, "pp")])
    assert frame.decompress(frames, threads=2) == data[:10] + data[:5000]


def _in_pieces(data):
    d = frame.Decompressor(concatenated=True)
    return b"".join(d.decompress(data[k:k + 100]) for k in range(0, len(data), 100)) + d.flush()


@pytest.mark.parametrize("fmt", FORMATS)
def test_every_level_gives_frames_that_every_decoder_reads(fmt, tmp_path):
    data = contents()[2]
    exact = frame.compress(data, format=fmt, level=frame.LEVEL_EXACT)
    assert frame.compress(data, format=fmt) == frame.compress(data, format=fmt, level=3)
    for level in range(frame.LEVEL_FASTEST, frame.LEVEL_EXACT + 1):
        one = frame.compress(data, format=fmt, level=level)
        assert frame.compress(data, format=fmt, level=level, threads=0) == one
        assert frame.decompress(one) == data
        c = frame.Compressor(format=fmt, level=level)
        assert frame.decompress(c.compress(data) + c.flush()) == data
        if level == frame.LEVEL_NEAREST:
            assert len(one) == len(exact)
        path = tmp_path / f"{level}.tlv"
        with tolvarine.open(path, "wb", format=fmt, level=level) as f:
            f.write(data)
        assert tolvarine.open(path).read() == data


def test_bad_arguments_are_refused():
    for kwargs, error in [({"format": "lz4"}, ValueError), ({"format": 1}, TypeError),
                          ({"block_size": 1000}, ValueError), ({"block_size": 1 << 27}, ValueError),
                          ({"threads": -1}, ValueError), ({"threads": 1.5}, TypeError),
                          ({"level": 0}, ValueError), ({"level": 5}, ValueError),
                          ({"level": "3"}, TypeError)]:
        with pytest.raises(error):
            frame.compress(b"data", **kwargs)
        with pytest.raises(error):
            frame.Compressor(**kwargs)
    with pytest.raises(tolvarine.OutputTooSmall):
        frame.decompress_into(frame.compress(b"data" * 10), bytearray(39))
    with pytest.raises(TypeError):
        frame.Decompressor(2)


def test_files_of_frames(tmp_path):
    data = contents()[2]
    path = tmp_path / "data.tlv"
    with frame.open(path, "wb", format="pp7", threads=2) as f:
        f.write(data[:5000])
        f.flush()
        # What was flushed is readable whole while the file is still open.
        assert frame.decompress(path.read_bytes()) == data[:5000]
        f.write(data[5000:])
        assert f.tell() == len(data)
    with frame.open(path, "ab") as f:
        f.write(b"appended")
    with frame.open(path) as f:
        assert f.read(10) == data[:10]
        f.seek(-8, io.SEEK_END)
        assert f.read() == b"appended"
        f.seek(3)
        assert f.read(4) == data[3:7]
    with frame.open(path, "rt", encoding="utf-8", errors="replace") as f:
        assert f.read().endswith("appended")
    with pytest.raises(FileExistsError):
        frame.open(path, "xb")
    # A damaged file raises on reading, and again on every read after.
    damaged = bytearray(path.read_bytes())
    damaged[len(damaged) // 2] ^= 0x10
    with frame.open(io.BytesIO(bytes(damaged))) as f:
        with pytest.raises(ValueError):
            f.read()
        with pytest.raises(ValueError):
            f.read()


@pytest.mark.parametrize("threads", [64, 65, 2**32 - 1, 2**40, 0])
def test_thread_counts_at_and_past_the_cap(threads):
    data = b"".join(b"%d thread counts past the cap, " % k for k in range(150000))
    one = frame.compress(data, block_size=1 << 16)
    assert frame.compress(data, threads=threads, block_size=1 << 16) == one
    assert frame.decompress(one, threads=threads) == data
    assert frame.Decompressor(threads=threads).decompress(one) == data


def test_the_memory_limit_is_held_at_the_header():
    data = bytes(range(256)) * 20000
    one = frame.compress(data, block_size=1 << 20)
    assert frame.Decompressor(memory_limit=2 << 20).decompress(one) == data
    with pytest.raises(tolvarine.MemoryLimitExceeded) as caught:
        frame.Decompressor(memory_limit=(2 << 20) - 1).decompress(one)
    assert caught.value.offset == 7
    with pytest.raises(ValueError):
        frame.Decompressor(memory_limit=0)
    with frame.open(io.BytesIO(one), memory_limit=(2 << 20) - 1) as f:
        with pytest.raises(tolvarine.MemoryLimitExceeded):
            f.read()


def test_a_decompressor_ends_at_the_end_mark_as_zlibs_and_lzmas_do():
    # The loop every zlib, lzma and zstandard user writes ends, and the bytes
    # after the frame are unused_data, as lzma's are.
    data = b"one frame, then whatever follows it " * 3000
    for module, make, stream in [
            ("tolvarine", frame.Decompressor, frame.compress(data, block_size=1 << 16)),
            ("lzma", lzma.LZMADecompressor, lzma.compress(data))]:
        for piece in (1, 4096, 1 << 20):
            source = io.BytesIO(stream + b"after")
            d = make()
            out = b""
            while not d.eof:
                chunk = source.read(piece)
                assert chunk, module
                out += d.decompress(chunk)
            assert out == data, module
            assert (d.unused_data + source.read()) == b"after", module
            assert not d.needs_input, module
            with pytest.raises(EOFError):
                d.decompress(b"more")
    # Frames one after another: each Decompressor takes the unused_data of
    # the one before, as gzip's reader does with its members.
    frames = frame.compress(b"first ") + frame.compress(b"second")
    content, rest = b"", frames
    while rest:
        d = frame.Decompressor()
        content += d.decompress(rest)
        assert d.eof
        rest = d.unused_data
    assert content == b"first second"
    # Skippable frames before a frame are skipped; one alone is not a frame.
    skippable = bytes([0xC7, 0x54, 0x4C, 0x53, 2, 0, 0, 0]) + b"hi"
    d = frame.Decompressor()
    assert d.decompress(skippable + frame.compress(b"x")) == b"x" and d.eof
    d = frame.Decompressor()
    assert d.decompress(skippable) == b"" and not d.eof
    with pytest.raises(tolvarine.FrameCut):
        d.flush()
