#!/usr/bin/env bash
# The tolvarine command against lz4 and zstd -1 -T0 as a user runs them, on
# one file of SIZE MiB (1024 by default) through the page cache, side by
# side in one run, with the library's one-call frame coding of the same
# file from memory on every core as the ceiling. Each figure is the fastest
# of REPS runs (3 by default), in seconds and MB/s of content; every file
# written is synced before the next run, so that no run pays for another's
# write-back.
#
# Usage: bench/command.sh [BUILD] [SIZE_MIB] [REPS]
# Its last table sets the levels, -1 to -4, beside lz4 and zstd -1 on one
# thread and on every core.
#   BUILD: a build with -DTOLVARINE_BENCH=ON (build-bench by default)
#
# The input is the corpus of build/corpus with a tar of /usr/include and of
# /usr/bin, repeated to SIZE MiB: text, binaries and data beyond the corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
size_mib=${2:-1024}
reps=${3:-3}
tlv=$build/tolvarine
for tool in "$tlv" "$build/tolvarine-bench-ceiling"; do
  [ -x "$tool" ] || { echo "bench/command.sh: $tool not built (cmake -DTOLVARINE_BENCH=ON)" >&2; exit 1; }
done
for tool in lz4 zstd; do
  command -v $tool >/dev/null || { echo "bench/command.sh: $tool not found (Debian: $tool)" >&2; exit 1; }
done
[ -d "$root/build/corpus" ] || "$root/bench/unpack-corpus.sh" "$root/build/corpus"

work=$(mktemp -d "${TMPDIR:-/var/tmp}/tolvarine-command-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
{
  cat "$root"/build/corpus/*
  tar cf - -C / usr/include 2>/dev/null | head -c 200000000 || true
  tar cf - -C / usr/bin 2>/dev/null | head -c 200000000 || true
} >part
while [ "$(stat -c %s part)" -lt $((size_mib << 20)) ]; do cat part part >part2 && mv part2 part; done
head -c $((size_mib << 20)) part >input
rm part
bytes=$(stat -c %s input)

# The fastest of the runs of a command line, in seconds. The outputs of the
# run before are removed first, outside the timing, so that no run pays for
# dropping another's pages.
best() {
  local best_ns=0 k start end
  for ((k = 0; k < reps; k++)); do
    rm -f out rt.tlv
    sync
    cat input >/dev/null
    start=$(date +%s%N)
    bash -c "$1"
    end=$(date +%s%N)
    if [ $best_ns -eq 0 ] || [ $((end - start)) -lt $best_ns ]; then best_ns=$((end - start)); fi
  done
  awk -v ns=$best_ns 'BEGIN { printf "%.3f", ns / 1e9 }'
}
rate() { awk -v b="$bytes" -v s="$1" 'BEGIN { printf "%.0f", b / s / 1e6 }'; }
row() { printf '| %s | %s s | %s MB/s | %s |\n' "$1" "$2" "$(rate "$2")" "$3"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "processor: $(lscpu | sed -n 's/^Model name: *//p') ($(nproc) online)"
echo "input: $bytes bytes; fastest of $reps runs; outputs in the page cache of $(df --output=target . | tail -1)"
echo
# The compressed files every decompression starts from.
"$tlv" -q -T0 -F b input -o in.b.tlv
"$tlv" -q -T0 -F pp7 input -o in.pp7.tlv
lz4 -q input in.lz4
zstd -q -1 -T0 input -o in.zst
echo "sizes: b $(stat -c %s in.b.tlv), pp7 $(stat -c %s in.pp7.tlv), lz4 $(stat -c %s in.lz4), zstd -1 $(stat -c %s in.zst)"
echo

echo "| Compression, file to file | Time | Speed | Against |"
echo "|---|---:|---:|---|"
read -r _ lib_b _ lib_b_d _ first_b < <("$build/tolvarine-bench-ceiling" input b "$reps")
read -r _ lib_7 _ lib_7_d _ first_7 < <("$build/tolvarine-bench-ceiling" input pp7 "$reps")
t_b=$(best "'$tlv' -q -f -T0 -F b input -o out")
t_7=$(best "'$tlv' -q -f -T0 -F pp7 input -o out")
t_lz4=$(best "lz4 -q -f input out")
t_zstd=$(best "zstd -q -f -1 -T0 input -o out")
row "library frame compression, b, every core, memory to memory, fastest (ceiling)" "$lib_b" ""
row "the same, the first call of a process" "$first_b" ""
row "tolvarine -T0 -F b" "$t_b" "$(ratio "$lib_b" "$t_b") of the ceiling, $(ratio "$first_b" "$t_b") of the first call"
row "library frame compression, pp7, every core, memory to memory, fastest (ceiling)" "$lib_7" ""
row "the same, the first call of a process" "$first_7" ""
row "tolvarine -T0 -F pp7" "$t_7" "$(ratio "$lib_7" "$t_7") of the ceiling, $(ratio "$first_7" "$t_7") of the first call"
row "lz4 (-1)" "$t_lz4" ""
row "zstd -1 -T0" "$t_zstd" ""
echo

echo "| Decompression | Time | Speed | Against lz4 -d |"
echo "|---|---:|---:|---|"
d_lz4=$(best "lz4 -q -d -f in.lz4 out")
d_lz4_null=$(best "lz4 -q -d -c in.lz4 >/dev/null")
for f in b pp7; do
  eval "d_$f=\$(best \"'$tlv' -q -d -f -T0 in.$f.tlv -o out\")"
  eval "d_${f}_null=\$(best \"'$tlv' -q -d -T0 -c in.$f.tlv >/dev/null\")"
done
d_zstd=$(best "zstd -q -d -f in.zst -o out")
d_zstd_null=$(best "zstd -q -d -c in.zst >/dev/null")
row "tolvarine -d -T0, b, to a file" "$d_b" "$(ratio "$d_lz4" "$d_b") times as fast"
row "tolvarine -d -T0, pp7, to a file" "$d_pp7" "$(ratio "$d_lz4" "$d_pp7") times as fast"
row "lz4 -d, to a file" "$d_lz4" "1"
row "zstd -d, to a file" "$d_zstd" "$(ratio "$d_lz4" "$d_zstd") times as fast"
row "tolvarine -d -T0, b, to /dev/null" "$d_b_null" "$(ratio "$d_lz4_null" "$d_b_null") times as fast"
row "tolvarine -d -T0, pp7, to /dev/null" "$d_pp7_null" "$(ratio "$d_lz4_null" "$d_pp7_null") times as fast"
row "lz4 -d, to /dev/null" "$d_lz4_null" "1"
row "zstd -d, to /dev/null" "$d_zstd_null" "$(ratio "$d_lz4_null" "$d_zstd_null") times as fast"
row "library frame decompression, b, every core, memory to memory" "$lib_b_d" ""
row "library frame decompression, pp7, every core, memory to memory" "$lib_7_d" ""
echo

echo "| Round trip, b, -T0 | Time | Speed | Against files |"
echo "|---|---:|---:|---|"
files_b=$(best "'$tlv' -q -f -T0 input -o rt.tlv && '$tlv' -q -d -f -T0 rt.tlv -o out")
pipe_b=$(best "cat input | '$tlv' -q -T0 | '$tlv' -q -d -T0 >/dev/null")
pipe_file_b=$(best "cat input | '$tlv' -q -T0 >rt.tlv && cat rt.tlv | '$tlv' -q -d -T0 >out")
row "files: tolvarine -T0 input -o x.tlv, then tolvarine -d -T0 x.tlv -o x" "$files_b" "1"
row "a pipe: cat input | tolvarine -T0 | tolvarine -d -T0 >/dev/null" "$pipe_b" "$(ratio "$pipe_b" "$files_b") of the time"
row "pipes to the same files: cat input | tolvarine -T0 >x.tlv, cat x.tlv | tolvarine -d -T0 >x" "$pipe_file_b" "$(ratio "$pipe_file_b" "$files_b") of the time"
echo

# The levels, one thread and every core, against lz4 and zstd -1 on the same
# threads; each output's size beside its time.
echo "| Compression by level, file to file | Time | Speed | Size |"
echo "|---|---:|---:|---:|"
for threads in 1 0; do
  for level in 1 2 3 4; do
    t=$(best "'$tlv' -q -f -T$threads -$level input -o out")
    row "tolvarine -T$threads -$level" "$t" "$(stat -c %s out)"
  done
  if [ $threads = 1 ]; then
    t=$(best "lz4 -q -f input out")
    row "lz4 (-1)" "$t" "$(stat -c %s out)"
    t=$(best "zstd -q -f -1 -T1 input -o out")
    row "zstd -1 -T1" "$t" "$(stat -c %s out)"
  else
    t=$(best "zstd -q -f -1 -T0 input -o out")
    row "zstd -1 -T0" "$t" "$(stat -c %s out)"
  fi
done
