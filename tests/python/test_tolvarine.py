"""The Python module as a user calls it: real files through each format,
every kind of bytes-like object, the room given to the decoders, empty input
and malformed streams."""

import array
import importlib.machinery
import lzma
import mmap
import pickle
import random
import pathlib
import subprocess
import sys
import threading
import time

import pytest

import tolvarine

FORMATS = [importlib.import_module("tolvarine." + name) for name in tolvarine._tolvarine.formats]
ROOT = pathlib.Path(__file__).resolve().parents[2]
CORPUS = ROOT.parent / "shared" / "corpus"


def real_files():
    files = [ROOT / "README.md", ROOT / "codec" / "greedy.h", ROOT / "search" / "keys.cpp"]
    data = [(f.name, f.read_bytes()) for f in files]
    for name in ["alice29.txt.xz", "ptt5.xz", "kennedy.xls.xz", "sum.xz"]:
        path = CORPUS / name
        if path.exists():
            data.append((path.stem, lzma.decompress(path.read_bytes())))
    return data


@pytest.fixture(scope="module", params=FORMATS, ids=lambda f: f.__name__.split(".")[-1])
def fmt(request):
    return request.param


@pytest.mark.parametrize("name,data", real_files(), ids=lambda x: x if isinstance(x, str) else "")
def test_round_trip_of_real_files(fmt, name, data):
    stream = fmt.compress(data)
    assert isinstance(stream, bytes)
    assert len(stream) < len(data) + len(data) // 127 + 2
    assert fmt.decompress(stream) == data


def test_the_module_is_compiled():
    core = sys.modules["tolvarine._tolvarine"]
    assert core.__file__.endswith(tuple(importlib.machinery.EXTENSION_SUFFIXES))
    # In a process of its own, since the test runner may load ctypes itself.
    loaded = subprocess.run(
        [sys.executable, "-c", "import sys, tolvarine; print(sorted(sys.modules))"],
        check=True, capture_output=True, text=True).stdout
    assert "'ctypes'" not in loaded and "'tolvarine._tolvarine'" in loaded


def mapped(data):
    m = mmap.mmap(-1, len(data))
    m.write(data)
    return m


# Every kind of buffer a caller may hold bytes in, read in place.
READABLE = {
    "bytes": bytes,
    "bytearray": bytearray,
    "memoryview": memoryview,
    "mmap": mapped,
    "array": lambda b: array.array("B", b),
    "slice of a view": lambda b: memoryview(b"xx" + b + b"yy")[2:-2],
}


@pytest.mark.parametrize("kind", READABLE)
def test_bytes_like_objects(fmt, kind):
    data = b"abcdefgh" * 500 + bytes(range(256)) * 8
    expected = fmt.compress(data)
    like = READABLE[kind]
    assert fmt.compress(like(data)) == expected
    assert fmt.decompress(like(expected)) == data
    assert fmt.decompress(like(expected), max_size=len(data)) == data
    out = bytearray(len(data))
    assert fmt.decompress_into(like(expected), out) == len(data)
    assert out == data


def test_wrong_kinds_of_buffer(fmt):
    data = bytes(range(256)) * 4
    stream = fmt.compress(data)
    # A strided view's bytes are not contiguous.
    for wrong in ["text", 12, None, memoryview(data * 2)[::2]]:
        with pytest.raises(TypeError):
            fmt.compress(wrong)
        with pytest.raises(TypeError):
            fmt.decompress(wrong)
    for read_only in [b"x" * len(data), memoryview(bytearray(len(data))).toreadonly()]:
        with pytest.raises(TypeError):
            fmt.decompress_into(stream, read_only)
    with pytest.raises(TypeError):
        fmt.decompress_into(stream, memoryview(bytearray(2 * len(data)))[::2])
    with pytest.raises(TypeError):
        fmt.decompress(stream, max_size="1000")
    with pytest.raises(ValueError):
        fmt.decompress(stream, max_size=-1)
    with pytest.raises(TypeError):
        fmt.decompress(stream, 10, 20)
    with pytest.raises(TypeError):
        fmt.decompress(stream, size=10)


def test_the_room_given(fmt):
    data = b"".join(d for _, d in real_files())[:300000]
    stream = fmt.compress(data)
    n = len(data)
    for room in [n, n + 1, 10 * n, 1 << 40]:
        assert fmt.decompress(stream, max_size=room) == data
        if room <= 10 * n:
            out = mmap.mmap(-1, room)
            assert fmt.decompress_into(stream, out) == n
            assert out[:n] == data
    # Short of the room, by one byte or all of it: the token that would cross
    # it is reported as one that does not fit, not as a bad one, and nothing
    # is written past the room.
    for room in [n - 1, n // 2, 1, 0]:
        with pytest.raises(tolvarine.OutputTooSmall) as caught:
            fmt.decompress(stream, max_size=room)
        assert 0 <= caught.value.offset < len(stream)
        assert not isinstance(caught.value, tolvarine.MalformedStream)
        assert "too small" in str(caught.value)
        out = bytearray(room + 16)
        with pytest.raises(tolvarine.OutputTooSmall) as into:
            fmt.decompress_into(stream, memoryview(out)[:room])
        assert into.value.offset == caught.value.offset
        assert out[room:] == bytes(16)
    # A damaged stream is reported at the same token by every call, given
    # room past the length it may now decode to.
    damaged = bytearray(stream)
    damaged[len(damaged) // 2] ^= 0xFF
    offsets = set()
    for call in [lambda: fmt.decompress(damaged), lambda: fmt.decompress(damaged, max_size=2 * n),
                 lambda: fmt.decompress_into(damaged, bytearray(2 * n))]:
        try:
            got = call()
        except (tolvarine.MalformedStream, tolvarine.OutputTooSmall) as e:
            offsets.add(e.offset)
        else:
            offsets.add(len(got) if isinstance(got, bytes) else got)
    assert len(offsets) == 1


def test_nothing_written_past_the_decoded_output_nor_outside_the_room(fmt):
    # decompress_into over a buffer that holds the caller's own bytes: a
    # valid stream leaves every byte past its length as it was, whatever the
    # room; a cut or damaged one, or one past the room, leaves the good output
    # right and nothing past the room touched, while the room from the bad
    # token's output on holds unspecified bytes, as zlib and LZ4 leave it.
    data = b"".join(d for _, d in real_files())[:200000]
    stream = fmt.compress(data)
    rng = random.Random(5)
    streams = [stream[:k] for k in sorted(rng.sample(range(len(stream)), 300))]
    for _ in range(300):
        damaged = bytearray(stream)
        for _ in range(rng.randint(1, 4)):
            damaged[rng.randrange(len(damaged))] = rng.randrange(256)
        streams.append(bytes(damaged[:rng.randint(1, len(damaged))]))
    canary = bytes((k * 167 + 0x5A) & 0xFF for k in range(len(data) + 64))
    # And the whole stream into rooms too small for it.
    rooms = [len(canary) - 64] * len(streams) + rng.sample(range(len(data)), 300)
    streams += [stream] * 300
    for s, room in zip(streams, rooms):
        out = bytearray(canary)
        try:
            good = fmt.decompress_into(s, memoryview(out)[:room])
            assert out[:good] == fmt.decompress(s)
            assert out[good:] == canary[good:], f"wrote past the decoded {good} bytes"
        except (tolvarine.MalformedStream, tolvarine.OutputTooSmall) as e:
            # The tokens before the one the error names are whole and good.
            good = fmt.decompress(s[:e.offset])
            assert out[:len(good)] == good
            assert out[room:] == canary[room:], "wrote past the room"


def test_past_the_one_call_limit():
    # Eight literals, then 8-byte matches at distance 8 past 1 GiB: the
    # one-call decoder names its limit at the token that passes it, and the
    # stream decoder takes it whole.
    stream = b"\x10abcdefgh" + b"\x01" * (2**27)
    with pytest.raises(tolvarine.OneCallLimit) as caught:
        tolvarine.pp7.decompress(stream)
    assert isinstance(caught.value, ValueError)
    assert caught.value.offset == 9 + 2**27 - 1
    assert "Decompressor and open() decode any length" in str(caught.value)
    again = pickle.loads(pickle.dumps(caught.value))
    assert again.offset == caught.value.offset and str(again) == str(caught.value)
    d = tolvarine.pp7.Decompressor()
    total = 0
    for k in range(0, len(stream), 1 << 22):
        total += len(d.decompress(stream[k:k + (1 << 22)]))
    assert total + len(d.flush()) == 8 * (2**27 + 1)


def test_empty_input(fmt):
    assert fmt.compress(b"") == b""
    assert fmt.decompress(b"") == b""
    assert fmt.decompress(bytearray()) == b""
    assert fmt.decompress(b"", max_size=0) == b""
    assert fmt.decompress_into(b"", bytearray()) == 0


# A run of one literal, then a match reaching before the output: the match
# is the first bad token, at offset 2. Then a run that overruns the stream.
MALFORMED = {
    "b": [(b"\x01A\xff\xff", 2), (b"\x01A\x05ab", 2), (b"\x80", 0)],
    "pp": [(b"\x02A\xff\xff", 2), (b"\x02A\x0aab", 2), (b"\x01", 0)],
    "pp7": [(b"\x02A\xff", 2), (b"\x02A\x0aab", 2), (b"\x01", 0)],
}


def test_malformed_streams(fmt):
    for stream, offset in MALFORMED[fmt.__name__.split(".")[-1]]:
        for call in [fmt.decompress, lambda s: fmt.decompress(s, max_size=100),
                     lambda s: fmt.decompress_into(s, bytearray(100))]:
            with pytest.raises(tolvarine.MalformedStream) as caught:
                call(stream)
            assert caught.value.offset == offset
            assert isinstance(caught.value, ValueError)
            assert f"bad token at byte {offset}" in str(caught.value)
            assert pickle.loads(pickle.dumps(caught.value)).offset == offset


def test_nothing_is_printed(fmt, capfd):
    data = bytes(range(256)) * 2048  # 512 KiB: four progress steps in the programs
    assert fmt.decompress(fmt.compress(data)) == data
    out, err = capfd.readouterr()
    assert out == "" and err == ""


def test_threads_at_once(fmt):
    data = [bytes([k]) * 1000 + bytes(range(k, 256)) * 200 for k in range(8)]
    results = [None] * len(data)

    def work(k):
        results[k] = fmt.decompress(fmt.compress(data[k]))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(len(data))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == data


@pytest.mark.parametrize("threads", [0, 2, 3, 8])
def test_threads_write_the_same_stream(fmt, threads):
    # Past two chunks of 1 MiB, so that the work is shared.
    data = b"".join(d for _, d in real_files()) * 3
    data = (data * (1 + (3 << 20) // len(data)))[: 3 << 20] + bytes(range(256)) * 40
    assert fmt.compress(data, threads=threads) == fmt.compress(data)


class Index:
    """An integer by __index__ alone, as numpy's are."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def test_integer_arguments(fmt):
    data = b"data " * 1000
    stream = fmt.compress(data)
    for threads in (2, Index(2), True):
        assert fmt.compress(data, threads=threads) == stream
    assert fmt.decompress(stream, max_size=Index(len(data))) == data
    for threads in (1.5, "2", None):
        with pytest.raises(TypeError):
            fmt.compress(data, threads=threads)
    for size in (1.5, "2", float(len(data))):
        with pytest.raises(TypeError):
            fmt.decompress(stream, max_size=size)
    for threads in (-1, Index(-1)):
        with pytest.raises(ValueError):
            fmt.compress(data, threads=threads)


def test_the_gil_is_released_while_coding():
    # pp compresses 4 MiB in tens of milliseconds. Held, the GIL would stop
    # this thread for all of it; released, it runs on, with pauses no longer
    # than the interpreter's switch interval.
    data = (bytes(range(256)) * 64 + b"".join(d for _, d in real_files()))[: 1 << 20] * 4
    worker = threading.Thread(target=tolvarine.pp.compress, args=(data,))
    gaps = []
    start = last = time.perf_counter()
    worker.start()
    while worker.is_alive():
        now = time.perf_counter()
        gaps.append(now - last)
        last = now
    worker.join()
    took = time.perf_counter() - start
    assert max(gaps) < took / 2
