#!/usr/bin/env bash
# Draws decompression speed against ratio for every contender from the CSV
# that tolvarine-bench writes, one point per contender over the whole corpus
# (total bytes over total time). Usage: bench/chart.sh RESULTS.csv CHART.png
set -euo pipefail
csv=$1
png=$2
points=$(mktemp)
trap 'rm -f "$points"' EXIT
# Corpus totals per contender: ratio of the sums, speed of the summed times.
awk -F, 'NR > 1 {
    orig[$2] += $3; comp[$2] += $4; t[$2] += $3 / ($7 * 1e6)
  } END {
    for (c in orig) printf "\"%s\" %.4f %.1f\n", c, orig[c] / comp[c], orig[c] / t[c] / 1e6
  }' "$csv" | sort > "$points"
gnuplot <<PLOT
set terminal pngcairo size 900,600 font ",11"
set output "$png"
set title "Decompression speed against ratio, whole corpus"
set xlabel "Compression ratio"
set ylabel "Decompression speed (MB/s)"
set logscale y
set grid
set key off
set offsets graph 0.1, graph 0.1, graph 0.1, graph 0.1
# Our formats are labelled below their points and the others above, so that
# neighbours of similar speed keep their labels apart.
plot "$points" using 2:3 with points pointtype 7 pointsize 1.5, \
     "$points" using 2:(strstrt(stringcolumn(1), "tolvarine") ? \$3 : 1/0):1 with labels offset char 0,-1.2, \
     "$points" using 2:(strstrt(stringcolumn(1), "tolvarine") ? 1/0 : \$3):1 with labels offset char 0,1.2
PLOT
echo "wrote $png"
