"""python3 -m tolvarine, as python3 -m gzip: each file given compressed into
FILE.tlv in frames, or with -d, FILE.tlv decompressed into FILE; with no file,
standard input to standard output."""

import argparse
import os
import shutil
import sys

from . import FORMATS, Error, frame

SUFFIX = ".tlv"


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m tolvarine",
        description="Compress or decompress files in Tolvarine frames, as python3 -m gzip does.")
    parser.add_argument("-d", "--decompress", action="store_true",
                        help="decompress FILE.tlv into FILE")
    parser.add_argument("--format", choices=FORMATS, default=FORMATS[0],
                        help=f"the format of the blocks (default {FORMATS[0]})")
    parser.add_argument("-T", "--threads", type=int, default=1,
                        help="threads; 0 for one per processor (default 1)")
    parser.add_argument("files", nargs="*", metavar="FILE",
                        help="files to code; none, or -, for standard input to standard output")
    args = parser.parse_args(argv)
    try:
        for name in args.files or ["-"]:
            code(name, args)
    except (Error, OSError, ValueError) as e:
        print(f"python3 -m tolvarine: {e}", file=sys.stderr)
        return 1
    return 0


def code(name, args):
    if name == "-":
        source, target = sys.stdin.buffer, sys.stdout.buffer
        if args.decompress:
            with frame.open(source, "rb", threads=args.threads) as f:
                shutil.copyfileobj(f, target)
        else:
            with frame.open(target, "wb", format=args.format, threads=args.threads) as f:
                shutil.copyfileobj(source, f)
        return
    if args.decompress:
        if not name.endswith(SUFFIX):
            raise ValueError(f"{name}: not a {SUFFIX} file")
        target = name[:-len(SUFFIX)]
        with frame.open(name, "rb", threads=args.threads) as f:
            written(target, lambda out: shutil.copyfileobj(f, out))
    else:
        with open(name, "rb") as source:
            written(name + SUFFIX, lambda out: write_frames(source, out, args))


def write_frames(source, out, args):
    with frame.open(out, "wb", format=args.format, threads=args.threads) as f:
        shutil.copyfileobj(source, f)


def written(target, fill):
    # A new file, never one that exists; removed again where filling it fails,
    # so that a failed run leaves no half-written output.
    with open(target, "xb") as out:
        try:
            fill(out)
        except BaseException:
            out.close()
            os.remove(target)
            raise


if __name__ == "__main__":
    sys.exit(main())
