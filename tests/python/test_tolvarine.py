"""The Python module as a user calls it: real files through each format,
every kind of bytes-like object, empty input and malformed streams."""

import array
import lzma
import pathlib
import threading

import pytest

import tolvarine

FORMATS = [tolvarine.b, tolvarine.pp, tolvarine.pp7]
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


def test_bytes_like_objects(fmt):
    data = b"abcdefgh" * 500 + bytes(range(256)) * 8
    expected = fmt.compress(data)
    for like in [bytearray, memoryview, lambda b: array.array("B", b)]:
        assert fmt.compress(like(data)) == expected
        assert fmt.decompress(like(expected)) == data
    # A strided view is a bytes-like object too: its bytes are what count.
    doubled = bytes(b for b in data for _ in range(2))
    assert fmt.compress(memoryview(doubled)[::2]) == expected
    with pytest.raises(TypeError):
        fmt.compress("text is not bytes")


def test_empty_input(fmt):
    assert fmt.compress(b"") == b""
    assert fmt.decompress(b"") == b""
    assert fmt.decompress(bytearray()) == b""


# A run of one literal, then a match reaching before the output: the match
# is the first bad token, at offset 2. Then a run that overruns the stream.
MALFORMED = {
    "b": [(b"\x01A\xff\xff", 2), (b"\x01A\x05ab", 2), (b"\x80", 0)],
    "pp": [(b"\x02A\xff\xff", 2), (b"\x02A\x0aab", 2), (b"\x01", 0)],
    "pp7": [(b"\x02A\xff", 2), (b"\x02A\x0aab", 2), (b"\x01", 0)],
}


def test_malformed_streams(fmt):
    for stream, offset in MALFORMED[fmt.__name__.split(".")[-1]]:
        with pytest.raises(tolvarine.MalformedStream) as caught:
            fmt.decompress(stream)
        assert caught.value.offset == offset
        assert isinstance(caught.value, ValueError)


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


def test_bad_thread_counts(fmt):
    for threads in (-1, 1.5, "2"):
        with pytest.raises(ValueError):
            fmt.compress(b"data", threads=threads)
