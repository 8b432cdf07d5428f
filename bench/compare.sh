#!/usr/bin/env bash
# Builds tolvarine-compare: today's codecs (from the Release build in BUILD,
# which must be up to date) against those of an earlier revision REV, then
# runs it on the files given. Usage:
#   bench/compare.sh BUILD REV [--parts K] [--reps N] [--cap BYTES] FILE...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/compare.sh BUILD REV [--parts K] [--reps N] [--cap BYTES] FILE...}" && pwd)
rev=${2:?usage: bench/compare.sh BUILD REV [--parts K] [--reps N] [--cap BYTES] FILE...}
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

git -C "$root" archive "$rev" codec search include | tar -x -C "$work"
flags=(-O3 -std=c++17 -DNDEBUG -fPIC -fvisibility=hidden -fvisibility-inlines-hidden)
# The layout options of the library's own build, which move decoding speed
# by a fifth on their own: both sides get them.
if [ "$(uname -m)" = x86_64 ]; then
  flags+=(-Wa,-mbranches-within-32B-boundaries -falign-loops=64)
fi
# The earlier codecs under another namespace name, so that both link into
# one program. The C interface, where the revision has one, is left out:
# its names are not in a namespace.
for source in "$work"/codec/*.cpp "$work"/search/*.cpp; do
  [ "$(basename "$source")" = c_interface.cpp ] && continue
  c++ "${flags[@]}" -Dtolvarine=tolvarine_before -I"$work/include" -I"$work" \
    -c "$source" -o "$source.o" &
done
wait
c++ "${flags[@]}" -I"$root/include" "$root/bench/compare.cpp" "$work"/codec/*.o \
  "$work"/search/*.o "$build/libtolvarine.a" -o "$work/tolvarine-compare"
"$work/tolvarine-compare" "$@"
