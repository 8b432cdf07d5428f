#!/usr/bin/env bash
# Builds tolvarine-compare, today's codecs against those of an earlier
# revision REV, in BUILD-compare, and runs it on the files given. Usage:
#   bench/compare.sh BUILD REV [--parts K] [--reps N] [--cap BYTES] FILE...
set -euo pipefail
source "$(dirname "$0")/../tests/lib.sh"
usage="usage: bench/compare.sh BUILD REV [--parts K] [--reps N] [--cap BYTES] FILE..."
take_build_folder "${1:?$usage}"
rev=${2:?$usage}
shift 2
before=$build-compare/before
rm -rf "$before"
mkdir -p "$before"
git -C "$root" archive "$rev" codec search include | tar -x -C "$before"
side_build "$build-compare" -DBUILD_TESTING=OFF -DTOLVARINE_BENCH=ON \
  -DTOLVARINE_COMPARE_SOURCE="$before"
"$build-compare/tolvarine-compare" "$@"
