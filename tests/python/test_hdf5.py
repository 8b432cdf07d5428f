"""The HDF5 filter plugin, as HDF5 loads it: through h5py, and through HDF5's
own tools, h5repack to compress a file with it and h5dump and h5diff to read
it; a damaged chunk fails the read."""

import os
import shutil
import subprocess
import sys

import pytest

np = pytest.importorskip("numpy")
h5py = pytest.importorskip("h5py")

PLUGINS = os.environ.get("TOLVARINE_HDF5_PLUGIN_DIR")
pytestmark = pytest.mark.skipif(not PLUGINS, reason="the HDF5 filter plugin is not built")
FILTER = 310


@pytest.fixture(scope="module", autouse=True)
def plugin_path():
    h5py.h5pl.prepend(PLUGINS.encode())


def data():
    rng = np.random.default_rng(3)
    return {
        "field": np.sin(np.linspace(0, 30, 200000)).reshape(400, 500) + rng.normal(0, 1e-3, (400, 500)),
        "counts": rng.poisson(4, (300, 300)).astype(np.int32),
        "text": np.frombuffer(b"to be or not to be, " * 4000, dtype="S1"),
    }


@pytest.mark.parametrize("fmt", [0, 1, 2])
def test_h5py_writes_and_reads_chunks_through_the_filter(tmp_path, fmt):
    path = tmp_path / "data.h5"
    with h5py.File(path, "w") as f:
        for name, a in data().items():
            f.create_dataset(name, data=a, chunks=True, compression=FILTER, compression_opts=(fmt,))
    with h5py.File(path, "r") as f:
        for name, a in data().items():
            assert f[name]._filters[str(FILTER)][:1] == (fmt,)
            assert np.array_equal(f[name][()], a)
        assert f["text"].id.get_storage_size() < data()["text"].nbytes / 3


def tool(*args, **kwargs):
    return subprocess.run(args, env=dict(os.environ, HDF5_PLUGIN_PATH=PLUGINS),
                          capture_output=True, text=True, **kwargs)


@pytest.mark.skipif(shutil.which("h5repack") is None, reason="hdf5-tools is not installed")
def test_hdf5s_tools_compress_and_read_with_the_filter(tmp_path):
    plain, packed = tmp_path / "plain.h5", tmp_path / "packed.h5"
    with h5py.File(plain, "w") as f:
        for name, a in data().items():
            f.create_dataset(name, data=a, chunks=True)
    r = tool("h5repack", "-f", f"UD={FILTER},0,1,2", str(plain), str(packed))
    assert r.returncode == 0, r.stderr
    with h5py.File(packed, "r") as f:
        assert f["counts"]._filters[str(FILTER)][:1] == (2,)
    r = tool("h5diff", str(plain), str(packed))
    assert r.returncode == 0, r.stdout + r.stderr
    r = tool("h5dump", "-d", "/counts", "-pH", str(packed))
    assert r.returncode == 0 and "USER_DEFINED_FILTER" in r.stdout and str(FILTER) in r.stdout
    r = tool("h5dump", "-d", "/text", str(packed))
    assert r.returncode == 0 and '"t"' in r.stdout


def test_a_damaged_chunk_fails_the_read(tmp_path):
    path = tmp_path / "data.h5"
    a = data()["counts"]
    with h5py.File(path, "w") as f:
        d = f.create_dataset("counts", data=a, chunks=(300, 300), compression=FILTER)
        chunk = d.id.get_chunk_info(0)
    raw = bytearray(path.read_bytes())
    raw[chunk.byte_offset + chunk.size // 2] ^= 0x01
    path.write_bytes(bytes(raw))
    with h5py.File(path, "r") as f:
        with pytest.raises(OSError):
            f["counts"][()]


def test_threads_in_a_files_filter_values_decide_nothing(tmp_path):
    # Files written with a thread count among the filter values, as older
    # versions took it, read on the reader's threads: large counts neither
    # crash nor start threads; TOLVARINE_HDF5_THREADS sets them, in the
    # process that reads.
    path = tmp_path / "threads.h5"
    a = np.arange(1 << 20, dtype=np.int64).reshape(1024, 1024)
    with h5py.File(path, "w") as f:
        for threads in (64, 65, 2**32 - 1):
            f.create_dataset(f"t{threads}", data=a, chunks=(256, 1024), compression=FILTER,
                             compression_opts=(0, 16, threads))
    with h5py.File(path, "r") as f:
        for threads in (64, 65, 2**32 - 1):
            assert np.array_equal(f[f"t{threads}"][()], a)
    script = (f"import h5py, numpy as np; h5py.h5pl.prepend({PLUGINS.encode()!r}); "
              f"f = h5py.File({str(path)!r}, 'r'); "
              "print(all(np.array_equal(f[k][()], np.arange(1 << 20).reshape(1024, 1024)) "
              "for k in f))")
    for setting in ("0", "64", "4294967295", "junk"):
        run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                             env=dict(os.environ, TOLVARINE_HDF5_THREADS=setting))
        assert run.returncode == 0 and run.stdout == "True\n", (setting, run.stderr)


def test_every_level_writes_chunks_that_read_back(tmp_path):
    a = np.arange(1 << 16, dtype=np.int32) % 1000
    with h5py.File(tmp_path / "levels.h5", "w") as f:
        for level in range(0, 5):
            f.create_dataset(f"l{level}", data=a, chunks=(8192,), compression=FILTER,
                             compression_opts=(1, 0, 0, 0, 0, level))
    with h5py.File(tmp_path / "levels.h5", "r") as f:
        for level in range(0, 5):
            assert np.array_equal(f[f"l{level}"][()], a)
            assert f[f"l{level}"]._filters[str(FILTER)][5] == level


def test_bad_options_are_refused_when_the_dataset_is_created(tmp_path):
    with h5py.File(tmp_path / "bad.h5", "w") as f:
        for options in [(3,), (0, 15), (0, 27), (0, 16, 0, 0, 0, 5), (0, 16, 0, 0, 0, 0, 0)]:
            with pytest.raises((ValueError, OSError)):
                f.create_dataset(str(options), data=np.arange(100), chunks=(10,),
                                 compression=FILTER, compression_opts=options)


def test_a_frame_of_another_length_than_the_chunk_is_refused(tmp_path):
    # A sound frame whose content is not the chunk: shorter, longer, one
    # byte short, or a 16-byte frame in place of a 64 KiB chunk.
    import tolvarine.frame
    path = tmp_path / "lengths.h5"
    a = np.arange(8192 * 4, dtype=np.int64)
    with h5py.File(path, "w") as f:
        d = f.create_dataset("a", data=a, chunks=(8192,), compression=FILTER)
        assert d._filters[str(FILTER)][3:5] == (65536, 0)  # the chunk's size, stored
        chunk = a[:8192].tobytes()
        for k, content in enumerate([chunk[:16], chunk[:-1], chunk + b"x", chunk[:32768]]):
            d.id.write_direct_chunk((8192 * k,), tolvarine.frame.compress(content))
    with h5py.File(path, "r") as f:
        for k in range(4):
            with pytest.raises(OSError):
                f["a"][8192 * k:8192 * (k + 1)]


def test_a_chunk_that_does_not_shrink_is_kept_as_it_is(tmp_path):
    path = tmp_path / "random.h5"
    a = np.random.default_rng(4).integers(0, 256, 1 << 16, dtype=np.uint8)
    with h5py.File(path, "w") as f:
        d = f.create_dataset("a", data=a, chunks=(1 << 16,), compression=FILTER)
        info = d.id.get_chunk_info(0)
        assert info.size == a.nbytes and info.filter_mask != 0  # stored raw, the filter skipped
    with h5py.File(path, "r") as f:
        assert np.array_equal(f["a"][()], a)


def test_errors_name_no_build_path(tmp_path):
    path = tmp_path / "damaged.h5"
    with h5py.File(path, "w") as f:
        d = f.create_dataset("a", data=np.tile(np.arange(64), 256), chunks=(1 << 14,),
                             compression=FILTER)
        chunk = d.id.get_chunk_info(0)
    raw = bytearray(path.read_bytes())
    raw[chunk.byte_offset + chunk.size // 2] ^= 0x01
    path.write_bytes(bytes(raw))
    if shutil.which("h5dump") is None:
        pytest.skip("hdf5-tools is not installed")
    r = tool("h5dump", "--enable-error-stack", "-d", "/a", str(path))
    out = r.stderr + r.stdout
    assert "tolvarine: a damaged chunk" in out and "tolvarine_hdf5.c" in out, out
    assert "/hdf5/tolvarine_hdf5.c" not in out, out
