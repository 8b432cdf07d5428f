"""The conventions of Python's own compression modules, side by side with
gzip and lzma where they share them: writers over sinks of every kind,
a write that fails, opening that is all or nothing, seeking before the start,
the package's version, errors and signatures."""

import errno
import gzip
import inspect
import io
import lzma
import subprocess
import sys

import pytest

import tolvarine
from tolvarine import frame

DATA = b"".join(b"line %d of what the writer takes\n" % k for k in range(20000))


class NoneSink:
    """A sink whose write() returns None, as codecs.StreamWriter's and many
    web frameworks' do: it takes every byte."""

    def __init__(self):
        self.parts = []

    def write(self, b):
        self.parts.append(bytes(b))

    def flush(self):
        pass

    def value(self):
        return b"".join(self.parts)


class ShortRaw(io.RawIOBase):
    """A raw file that takes at most 5 bytes a call."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        b = bytes(b[:5])
        self.data += b
        return len(b)


def openers():
    return [("tolvarine.frame", lambda f: frame.open(f, "wb"), frame.decompress),
            ("tolvarine.pp", lambda f: tolvarine.pp.open(f, "wb"), tolvarine.pp.decompress),
            ("gzip", lambda f: gzip.GzipFile(fileobj=f, mode="wb"), gzip.decompress),
            ("lzma", lambda f: lzma.LZMAFile(f, "wb"), lzma.decompress)]


@pytest.mark.parametrize("name,opened,decode", openers())
def test_writers_take_every_sink_as_the_standard_library_does(name, opened, decode):
    # A sink whose write() returns None takes every byte for gzip and lzma
    # alike; a raw file's short count is honoured as io.BufferedWriter does
    # (gzip and lzma drop the rest there, so only ours are held to it).
    sinks = [NoneSink()] + ([ShortRaw()] if name.startswith("tolvarine") else [])
    for sink in sinks:
        with opened(sink) as f:
            for k in range(0, len(DATA), 100000):
                assert f.write(DATA[k:k + 100000]) == len(DATA[k:k + 100000])
        got = sink.value() if isinstance(sink, NoneSink) else bytes(sink.data)
        assert decode(got) == DATA, (name, type(sink).__name__)


class FailsOnce(io.RawIOBase):
    """A raw file that raises ENOSPC on its second write, then takes all."""

    def __init__(self):
        self.data = bytearray()
        self.calls = 0

    def writable(self):
        return True

    def write(self, b):
        self.calls += 1
        if self.calls == 2:
            raise OSError(errno.ENOSPC, "No space left on device")
        self.data += bytes(b)
        return len(b)


@pytest.mark.parametrize("make", [lambda f: frame.open(f, "wb", block_size=1 << 16),
                                  lambda f: tolvarine.b.open(f, "wb")])
def test_a_failed_write_fails_the_file_and_nothing_is_written_twice(make):
    sink = FailsOnce()
    f = make(sink)
    piece = DATA[:300000]
    f.write(piece)
    with pytest.raises(OSError) as first:
        for _ in range(10):
            f.write(piece)
    assert first.value.errno == errno.ENOSPC
    # Written again, as Python's I/O allows a caller to: the file says it is
    # failed, every time, and writes nothing more.
    before = bytes(sink.data)
    for _ in range(2):
        with pytest.raises(OSError) as again:
            f.write(piece)
        assert again.value.errno == errno.EIO
    with pytest.raises(OSError):
        f.flush()
    assert bytes(sink.data) == before
    with pytest.raises(OSError):
        f.close()
    assert f.closed
    f.close()  # once closed, closing is quiet


def test_bad_settings_leave_an_existing_file_as_it_was(tmp_path):
    path = tmp_path / "kept"
    path.write_bytes(b"precious")
    for kwargs in [{"block_size": 3}, {"format": "zz"}, {"threads": -1}]:
        with pytest.raises(ValueError):
            frame.open(path, "wb", **kwargs)
        assert path.read_bytes() == b"precious"
    # lzma keeps the file alike; and no half-made object complains later.
    script = ("import tolvarine.frame as f\n"
              "try:\n f.open(%r, 'wb', block_size=3)\nexcept ValueError:\n pass\n"
              "import gc; gc.collect()\n" % str(path))
    run = subprocess.run([sys.executable, "-X", "dev", "-c", script], capture_output=True,
                         text=True)
    assert run.returncode == 0 and run.stderr == "", run.stderr


@pytest.mark.parametrize("opened", [lambda b: frame.open(io.BytesIO(frame.compress(b))),
                                    lambda b: gzip.GzipFile(fileobj=io.BytesIO(gzip.compress(b))),
                                    lambda b: lzma.LZMAFile(io.BytesIO(lzma.compress(b)))])
def test_a_seek_before_the_start_goes_to_the_start(opened):
    with opened(DATA) as f:
        f.read(100)
        assert f.seek(-1) == 0
        assert f.read(5) == DATA[:5]
        assert f.seek(-50, io.SEEK_CUR) == 0


def test_the_package_names_its_version_and_one_base_error():
    assert tolvarine.__version__ == "%d.%d.%d" % tuple(int(x) for x in
                                                        tolvarine.__version__.split("."))
    for name in ["MalformedStream", "OutputTooSmall", "OneCallLimit", "FrameCut",
                 "ChecksumMismatch", "NotAFrame", "UnsupportedFrame", "MemoryLimitExceeded"]:
        error = getattr(tolvarine, name)
        assert issubclass(error, tolvarine.Error) and issubclass(error, ValueError), name
        # Made as other exceptions are: an offset, a message kept, or both.
        assert error(7).offset == 7 and "7" in str(error(7))
        assert str(error("custom")) == "custom" and error("custom").offset is None
        assert error("custom", 3).offset == 3
        for e in (error(7), error("custom"), error("custom", 3)):
            import pickle
            back = pickle.loads(pickle.dumps(e))
            assert (type(back), str(back), back.offset) == (type(e), str(e), e.offset)
    with pytest.raises(tolvarine.Error):
        frame.decompress(b"not a frame")
    with pytest.raises(tolvarine.Error):
        tolvarine.pp.decompress(b"\x01\x00")


def test_signatures_bind_as_the_calls_take_them():
    for call, args in [(tolvarine.pp.compress, (b"x",)), (tolvarine.b.decompress, (b"x",)),
                       (tolvarine.pp7.decompress_into, (b"x", bytearray(1))),
                       (frame.compress, (b"x",)), (frame.decompress, (b"x",)),
                       (frame.read_header, (b"x",))]:
        signature = inspect.signature(call)
        assert "module" not in signature.parameters, call
        signature.bind(*args)
    for cls in [frame.Compressor, frame.Decompressor, tolvarine.b.Compressor,
                tolvarine.pp.Decompressor, tolvarine.StreamFile]:
        assert cls.__doc__, cls


def test_a_read_only_output_is_a_type_error():
    stream = tolvarine.b.compress(b"abc")
    for out in [bytes(8), memoryview(bytearray(8)).toreadonly()]:
        with pytest.raises(TypeError):
            tolvarine.b.decompress_into(stream, out)
        with pytest.raises(TypeError):
            frame.decompress_into(frame.compress(b"abc"), out)


def test_python_m_tolvarine_as_python_m_gzip(tmp_path):
    source = tmp_path / "data.txt"
    source.write_bytes(DATA)
    run = lambda *args, **kw: subprocess.run([sys.executable, "-m", "tolvarine", *args],
                                             capture_output=True, **kw)
    assert run(str(source)).returncode == 0
    packed = tmp_path / "data.txt.tlv"
    assert frame.decompress(packed.read_bytes()) == DATA
    source.unlink()
    assert run("-d", str(packed)).returncode == 0
    assert source.read_bytes() == DATA
    # Standard input to standard output, both ways, and a failure that leaves
    # no output behind.
    piped = run(input=DATA)
    assert piped.returncode == 0 and frame.decompress(piped.stdout) == DATA
    assert run("-d", input=piped.stdout).stdout == DATA
    bad = tmp_path / "bad.tlv"
    bad.write_bytes(piped.stdout[:-3])
    failed = run("-d", str(bad))
    assert failed.returncode == 1 and b"cut" in failed.stderr
    assert not (tmp_path / "bad").exists()


def test_a_text_mode_without_an_encoding_warns_at_the_callers_line():
    script = ("import io, tolvarine\n"
              "tolvarine.open(io.BytesIO(), 'wt')\n"
              "tolvarine.pp.open(io.BytesIO(), 'wt')\n")
    run = subprocess.run([sys.executable, "-X", "warn_default_encoding", "-c", script],
                         capture_output=True, text=True)
    lines = [line for line in run.stderr.splitlines() if "EncodingWarning" in line]
    assert [line.split(":")[:2] for line in lines] == [["<string>", "2"], ["<string>", "3"]]
