#!/usr/bin/env bash
# Prints a result file of tolvarine-bench (its --csv) as the Markdown table of
# every file that doc/performance.md once carried: one row per file and
# compressor.
# Usage: bench/table.sh [bench/results.csv]
set -euo pipefail
csv=${1:-$(dirname "$0")/results.csv}
echo "| Input | Compressor | Ratio | Compression MB/s | vs LZ4 | Decompression MB/s | vs LZ4 |"
echo "|---|---|---:|---:|---:|---:|---:|"
tail -n +2 "$csv" | awk -F, '{ printf "| %s | %s | %.3f | %.1f | %.3f | %.0f | %.2f |\n", $1, $2, $5, $6, $9, $7, $8 }'
