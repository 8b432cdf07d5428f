#!/usr/bin/env python3
"""The Python module's cost per call, told from the codecs' own.

    bench/python_bench.py [--slices-tool PATH] [--reps N] [--rounds N] FILE

On slices of FILE of 64 B, 1 KiB, 16 KiB, 256 KiB and 4 MiB (those that fit),
times each format's compress and decompress(max_size=) against python-lz4's
lz4.block (Debian: python3-lz4) in this process, and runs the C interface
against LZ4 on the same slices (tolvarine-bench-slices, built with
-DTOLVARINE_BENCH=ON). It prints both ratios, ours over LZ4's speed, the
binding's efficiency: the Python ratio over the C ratio, 1 where the binding
costs as much as python-lz4's in proportion, and what each binding adds to a
call in nanoseconds. Run it with the module and its tool from the
same build: PYTHONPATH=build-bench/python bench/python_bench.py FILE.
"""

import argparse
import os
import subprocess
import sys
import time

import lz4.block

import tolvarine

SIZES = [64, 1 << 10, 16 << 10, 256 << 10, 4 << 20]
FORMATS = {"b": tolvarine.b, "pp": tolvarine.pp, "pp7": tolvarine.pp7}
TARGET_BYTES = 8 << 20  # coded per repetition, so that a repetition takes milliseconds


def plan(length, size):
    count = max(1, min(64, length // size))
    loops = max(1, TARGET_BYTES // (size * count))
    return count, loops


def slices_of(data, size, count):
    if count == 1:
        return [data[:size]]
    return [data[k * (len(data) - size) // (count - 1):][:size] for k in range(count)]


def best_ns(reps, loops, calls, ours, theirs):
    """The fastest repetition of each, in nanoseconds a call; the two take
    turns, so that both meet the machine alike."""
    best = [float("inf"), float("inf")]
    for r in range(reps):
        for k in (r % 2, 1 - r % 2):
            run = (ours, theirs)[k]
            t0 = time.perf_counter_ns()
            for _ in range(loops):
                run()
            best[k] = min(best[k], (time.perf_counter_ns() - t0) / (loops * calls))
    return tuple(best)


def python_times(fmt, slices, loops, reps):
    size = len(slices[0])
    ours = [fmt.compress(s) for s in slices]
    theirs = [lz4.block.compress(s, store_size=False) for s in slices]
    compress, decompress = fmt.compress, fmt.decompress
    lz4_compress, lz4_decompress = lz4.block.compress, lz4.block.decompress
    n = len(slices)

    # Each result is dropped before the next call, as the C side reuses its
    # buffer: a list of them would time the cache misses of holding them.
    def our_compress():
        for s in slices:
            compress(s)

    def their_compress():
        for s in slices:
            lz4_compress(s, store_size=False)

    def our_decompress():
        for s in ours:
            decompress(s, max_size=size)

    def their_decompress():
        for s in theirs:
            lz4_decompress(s, uncompressed_size=size)

    return {
        "compress": best_ns(reps, loops, n, our_compress, their_compress),
        "decompress": best_ns(reps, loops, n, our_decompress, their_decompress),
    }


def c_times(tool, path, size, count, loops, reps):
    out = subprocess.run([tool, path, str(size), str(count), str(loops), str(reps)],
                         check=True, capture_output=True, text=True).stdout
    times = {}
    for line in out.splitlines():
        name, op, ours, theirs = line.split()
        times[(name, op)] = (float(ours), float(theirs))
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file")
    parser.add_argument("--slices-tool",
                        default=os.path.join(os.path.dirname(tolvarine.__file__), "..", "..",
                                             "tolvarine-bench-slices"))
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    with open(args.file, "rb") as f:
        data = f.read()
    print(f"{os.path.basename(args.file)}, {len(data)} bytes; times per call in microseconds,")
    print("ours / LZ4's, ours over LZ4's speed, the binding's efficiency, and what a Python")
    print("call costs beyond a C call in nanoseconds, ours and python-lz4's")
    print(f"{'size':>8} {'fmt':4} {'op':10} {'Python':>19} {'ratio':>6} {'C':>19} {'ratio':>6}"
          f" {'eff.':>5} {'cost':>6} {'lz4':>6}")
    for size in SIZES:
        if size > len(data):
            continue
        count, loops = plan(len(data), size)
        slices = slices_of(data, size, count)
        # The machine's speed drifts between processes, so the C tool and
        # this process take turns, round after round, and each figure is the
        # fastest of all rounds.
        c, py = {}, {}
        for _ in range(args.rounds):
            for key, times in c_times(args.slices_tool, args.file, size, count, loops,
                                      args.reps).items():
                c[key] = tuple(map(min, zip(c.get(key, times), times)))
            for name, fmt in FORMATS.items():
                for op, times in python_times(fmt, slices, loops, args.reps).items():
                    key = (name, op)
                    py[key] = tuple(map(min, zip(py.get(key, times), times)))
        for name in FORMATS:
            for op in ("compress", "decompress"):
                p_ours, p_lz4 = py[(name, op)]
                c_ours, c_lz4 = c[(name, op)]
                p_ratio, c_ratio = p_lz4 / p_ours, c_lz4 / c_ours
                print(f"{size:>8} {name:4} {op:10} {p_ours / 1000:9.3f} /{p_lz4 / 1000:9.3f}"
                      f" {p_ratio:6.3f} {c_ours / 1000:9.3f} /{c_lz4 / 1000:9.3f} {c_ratio:6.3f}"
                      f" {p_ratio / c_ratio:5.2f} {p_ours - c_ours:6.0f} {p_lz4 - c_lz4:6.0f}")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
