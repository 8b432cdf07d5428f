"""Zarr through Dask on worker processes, with the Tolvarine codec against
numcodecs' LZ4 and Zstd(level=1), side by side in one run:

    python3 bench/dask_bench.py [--gib SIZE] [--workers N] [--folder DIR]

The array (SIZE GiB, 4 by default) is a third each of a smooth field with
noise (float32), Poisson counts (int32) and text-like bytes, in chunks of
16 MiB. Each codec writes it to a Zarr store and reads it back with a
reduction, on a LocalCluster of N worker processes (the processors, by
default), one thread each; the times are the fastest of three, with the
store in the page cache. Also printed: one worker's decode of every stored
chunk of the store, alone, which is the share of the read that is the codec.
"""

import argparse
import os
import shutil
import tempfile
import time

import dask
import dask.array as da
import distributed
import numcodecs
import numpy as np
import zarr

from tolvarine.numcodecs import Tolvarine

CHUNK = 4 << 20  # elements of 4 bytes: 16 MiB


def part(kind, n, seed):
    rng = np.random.default_rng(seed)
    if kind == 0:
        x = np.linspace(seed, seed + 50, n, dtype=np.float32)
        return np.sin(x) * 100 + rng.normal(0, 0.01, n).astype(np.float32)
    if kind == 1:
        return rng.poisson(3, n).astype(np.int32)
    words = np.frombuffer(b"the of and compression window token stream literal match a byte run ",
                          dtype=np.uint8)
    return words[rng.integers(0, words.size, n * 4) % words.size].view(np.int32)[:n]


def make_array(gib):
    chunks = int(gib * (1 << 30)) // (CHUNK * 4)
    blocks = [da.from_delayed(dask.delayed(part)(k % 3, CHUNK, k), (CHUNK,), np.int32)
              if k % 3 else
              da.from_delayed(dask.delayed(part)(0, CHUNK, k), (CHUNK,), np.float32).view(np.int32)
              for k in range(chunks)]
    return da.concatenate(blocks).rechunk(CHUNK)


def fastest(f, reps=3):
    best = None
    for _ in range(reps):
        start = time.perf_counter()
        f()
        t = time.perf_counter() - start
        best = t if best is None else min(best, t)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gib", type=float, default=4)
    parser.add_argument("--workers", type=int, default=os.cpu_count())
    parser.add_argument("--folder", default=tempfile.gettempdir())
    args = parser.parse_args()
    codecs = [("tolvarine b", Tolvarine(format="b")), ("tolvarine pp7", Tolvarine(format="pp7")),
              ("numcodecs LZ4", numcodecs.LZ4()), ("numcodecs Zstd(1)", numcodecs.Zstd(level=1))]
    with distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        client.run(__import__, "tolvarine.numcodecs")
        x = make_array(args.gib).persist()
        distributed.wait(x)
        total = int(x.sum(dtype=np.int64).compute())
        size = x.nbytes
        print(f"{size / 2**30:.1f} GiB in chunks of {CHUNK * 4 >> 20} MiB, "
              f"{args.workers} worker processes")
        print(f"{'codec':20} {'stored MB':>10} {'write s':>8} {'read s':>8} {'read GB/s':>10} "
              f"{'decode 1w GB/s':>15}")
        for name, codec in codecs:
            path = os.path.join(args.folder, "dask_bench.zarr")
            shutil.rmtree(path, ignore_errors=True)
            write = fastest(lambda: x.to_zarr(path, compressor=codec, overwrite=True))
            stored = sum(os.path.getsize(os.path.join(path, f)) for f in os.listdir(path))

            def read():
                assert int(da.from_zarr(path).sum(dtype=np.int64).compute()) == total
            read_time = fastest(read)
            z = zarr.open(path, mode="r")
            keys = [k for k in os.listdir(path) if not k.startswith(".")]
            chunks = [open(os.path.join(path, k), "rb").read() for k in keys[:24]]
            out = np.empty(CHUNK, dtype=np.int32)
            one = fastest(lambda: [z.compressor.decode(c, out=out) for c in chunks])
            print(f"{name:20} {stored / 1e6:10.0f} {write:8.2f} {read_time:8.2f} "
                  f"{size / read_time / 1e9:10.2f} {len(chunks) * CHUNK * 4 / one / 1e9:15.2f}")
            shutil.rmtree(path, ignore_errors=True)


if __name__ == "__main__":
    main()
