#!/usr/bin/env bash
# Unpacks the benchmark corpus into a folder and checks each file's SHA-256
# against the table in the corpus README. Usage: bench/unpack-corpus.sh [DIR]
set -euo pipefail
command -v xz >/dev/null ||
  { echo "bench/unpack-corpus.sh: xz not found (Debian: xz-utils)" >&2; exit 1; }
cd "$(dirname "$0")/.."
source_dir=../shared/corpus
out=${1:-build/corpus}
mkdir -p "$out"
for packed in "$source_dir"/*.xz; do
  name=$(basename "$packed" .xz)
  [ -f "$out/$name" ] || xz -dc "$packed" > "$out/$name"
  want=$(awk -F'|' -v n="$name" '{gsub(/ /, "", $2); gsub(/ /, "", $4)} $2 == n {print $4}' \
    "$source_dir/README.md")
  have=$(sha256sum "$out/$name" | cut -d' ' -f1)
  if [ -n "$want" ] && [ "$want" != "$have" ]; then
    echo "checksum mismatch: $name" >&2
    exit 1
  fi
done
echo "corpus in $out: $(ls "$out" | wc -l) files"
