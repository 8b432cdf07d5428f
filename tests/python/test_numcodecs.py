"""The numcodecs codec, as Zarr and Dask use it: round trips over dtypes and
shapes, into out and not, its config, its id through the entry point of an
installed package, a Zarr array, a job on worker processes, and damaged
chunks that raise."""

import importlib
import importlib.metadata
import pickle
import signal

import pytest

np = pytest.importorskip("numpy")
numcodecs = pytest.importorskip("numcodecs")

import tolvarine  # noqa: E402
from tolvarine.numcodecs import Tolvarine  # noqa: E402

FORMATS = ["b", "pp", "pp7"]


def installed():
    """Whether the package is installed with its entry point, as pip installs it."""
    return any(e.name == "tolvarine"
               for e in importlib.metadata.entry_points(group="numcodecs.codecs"))


def arrays():
    rng = np.random.default_rng(1)
    x = np.linspace(0, 20, 300000)
    return [
        np.sin(x) + rng.normal(0, 1e-3, x.size),                     # a smooth field with noise
        rng.poisson(3, (200, 300)).astype(np.int32),                 # counts
        np.frombuffer(b"to be or not to be, " * 5000, dtype="S1"),  # text-like bytes
        np.arange(24, dtype=np.uint16).reshape(2, 3, 4),
        np.asfortranarray(rng.integers(0, 9, (50, 70)).astype(np.int64)),
        np.zeros(0, dtype=np.float32),
        np.array([True, False] * 50),
    ]


@pytest.mark.parametrize("fmt", FORMATS)
def test_round_trips_over_dtypes_and_shapes(fmt):
    codec = Tolvarine(format=fmt, block_size=1 << 16)
    for a in arrays():
        chunk = codec.encode(a)
        assert tolvarine.frame.read_header(chunk).format == fmt
        back = np.frombuffer(codec.decode(chunk), dtype=a.dtype)
        assert np.array_equal(back, a.ravel(order="A"))
        out = np.empty_like(a)
        assert codec.decode(chunk, out=out) is out
        assert np.array_equal(out, a)
        # Bytes and memoryviews too, as numcodecs hands them.
        assert codec.decode(bytes(chunk)) == codec.decode(memoryview(chunk))
    with pytest.raises(ValueError):
        codec.decode(codec.encode(np.arange(10)), out=np.empty(11, dtype=np.int64))


def test_config_and_the_codec_id():
    codec = Tolvarine(format="pp7", threads=2, block_size=1 << 18, checksum=False)
    config = codec.get_config()
    # Threads are the process's: never in the metadata.
    assert config == {"id": "tolvarine", "format": "pp7", "block_size": 1 << 18,
                      "checksum": False}
    again = Tolvarine.from_config({k: v for k, v in config.items() if k != "id"})
    assert again == codec and pickle.loads(pickle.dumps(codec)) == codec
    for bad in [{"format": "lz4"}, {"block_size": 1000}, {"threads": -1}, {"level": 9}]:
        with pytest.raises(ValueError):
            Tolvarine(**bad)
    # A level other than the default is a setting of the chunks, kept.
    fast = Tolvarine(level=1)
    assert fast.get_config()["level"] == 1
    assert Tolvarine.from_config(fast.get_config()) == fast
    a = np.arange(100000) % 7
    assert np.array_equal(np.frombuffer(fast.decode(fast.encode(a)), dtype=a.dtype), a)


def test_threads_come_from_the_process_never_from_the_metadata():
    import tolvarine.numcodecs as module
    a = arrays()[0]
    # Older metadata that carries a thread count, even a huge one, still reads,
    # on the process's threads.
    old = Tolvarine.from_config({"id": "tolvarine", "format": "b", "threads": 2**32 + 5,
                                 "block_size": 1 << 16, "checksum": True})
    assert old.threads is None and old._threads() == 1
    assert np.array_equal(np.frombuffer(old.decode(old.encode(a)), dtype=a.dtype), a.ravel())
    previous = module.set_threads(64)
    try:
        assert old._threads() == 64
        for threads in (64, 65, 2**32 - 1, 0):
            codec = Tolvarine(threads=threads, block_size=1 << 16)
            big = np.arange(1 << 20, dtype=np.int64)
            assert np.array_equal(np.frombuffer(codec.decode(codec.encode(big)), np.int64), big)
    finally:
        module.set_threads(previous)
    with pytest.raises(ValueError):
        module.set_threads(-1)
    if not installed():
        pytest.skip("found by its id only where the package is installed (tests/check-pip)")
    numcodecs.registry.run_entrypoints()
    assert numcodecs.get_codec({"id": "tolvarine", "format": "pp"}) == Tolvarine(format="pp")


def test_a_damaged_chunk_raises():
    a = arrays()[0]
    chunk = bytearray(Tolvarine().encode(a))
    chunk[len(chunk) // 2] ^= 0x04
    with pytest.raises(ValueError):
        Tolvarine().decode(bytes(chunk), out=np.empty_like(a))
    with pytest.raises(tolvarine.FrameCut):
        Tolvarine().decode(bytes(chunk[:-1]))


def test_a_zarr_array(tmp_path):
    zarr = pytest.importorskip("zarr")
    a = arrays()[1]
    z = zarr.open(str(tmp_path / "a.zarr"), mode="w", shape=a.shape, chunks=(50, 100),
                  dtype=a.dtype, compressor=Tolvarine(format="pp"))
    z[:] = a
    again = zarr.open(str(tmp_path / "a.zarr"), mode="r")
    assert again.compressor == Tolvarine(format="pp")
    assert np.array_equal(again[:], a)
    assert '"id": "tolvarine"' in (tmp_path / "a.zarr" / ".zarray").read_text()
    # A damaged chunk raises rather than reading back as other numbers.
    chunk = tmp_path / "a.zarr" / "1.1"
    damaged = bytearray(chunk.read_bytes())
    damaged[40] ^= 0x01
    chunk.write_bytes(bytes(damaged))
    with pytest.raises(ValueError):
        zarr.open(str(tmp_path / "a.zarr"), mode="r")[:]


def test_a_dask_job_on_worker_processes(tmp_path):
    da = pytest.importorskip("dask.array")
    distributed = pytest.importorskip("distributed")
    pytest.importorskip("zarr")
    # A worker that cannot read a chunk dies and the job waits for ever:
    # the alarm ends the test instead.
    signal.signal(signal.SIGALRM, lambda *_: pytest.fail("the Dask job did not end"))
    signal.alarm(120)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        if not installed():
            # Without the entry point, a worker knows the codec's id once
            # the module is imported.
            client.run(importlib.import_module, "tolvarine.numcodecs")
        x = da.random.RandomState(2).poisson(5, size=(2000, 1000), chunks=(250, 1000))
        x = x.astype(np.int32)
        path = str(tmp_path / "counts.zarr")
        x.to_zarr(path, compressor=Tolvarine(format="b"))
        y = da.from_zarr(path)
        assert int(y.sum().compute()) == int(x.sum().compute())
        assert np.array_equal(y[:3].compute(), x[:3].compute())
    signal.alarm(0)
