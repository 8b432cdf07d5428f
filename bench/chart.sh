#!/usr/bin/env bash
# Draws compression and decompression speed against ratio for every contender
# from the CSV that tolvarine-bench writes, one point per contender over the
# whole corpus (total bytes over total time).
# Usage: bench/chart.sh RESULTS.csv CHART.png
set -euo pipefail
command -v gnuplot >/dev/null ||
  { echo "bench/chart.sh: gnuplot not found (Debian: gnuplot-nox)" >&2; exit 1; }
csv=$1
png=$2
points=$(mktemp)
trap 'rm -f "$points"' EXIT
# Corpus totals per contender: ratio of the sums, speeds of the summed times.
awk -F, 'NR > 1 {
    orig[$2] += $3; comp[$2] += $4; ct[$2] += $3 / ($6 * 1e6); dt[$2] += $3 / ($7 * 1e6)
  } END {
    for (c in orig) printf "\"%s\" %.4f %.1f %.1f\n", c, orig[c] / comp[c], orig[c] / dt[c] / 1e6,
      orig[c] / ct[c] / 1e6
  }' "$csv" | sort > "$points"
gnuplot <<PLOT
set terminal pngcairo size 900,1100 font ",11"
set output "$png"
set multiplot layout 2,1
set xlabel "Compression ratio"
set logscale y
set grid
set key off
set offsets graph 0.1, graph 0.1, graph 0.15, graph 0.15
# Our formats are labelled below their points and the others above, so that
# neighbours of similar speed keep their labels apart.
set title "Decompression speed against ratio, whole corpus"
set ylabel "Decompression speed (MB/s)"
plot "$points" using 2:3 with points pointtype 7 pointsize 1.5, \
     "$points" using 2:(strstrt(stringcolumn(1), "tolvarine") ? \$3 : 1/0):1 with labels offset char 0,-1.2, \
     "$points" using 2:(strstrt(stringcolumn(1), "tolvarine") ? 1/0 : \$3):1 with labels offset char 0,1.2
set title "Compression speed against ratio, whole corpus"
set ylabel "Compression speed (MB/s)"
plot "$points" using 2:4 with points pointtype 7 pointsize 1.5, \
     "$points" using 2:(strstrt(stringcolumn(1), "tolvarine") ? \$4 : 1/0):1 with labels offset char 0,-1.2, \
     "$points" using 2:(strstrt(stringcolumn(1), "tolvarine") ? 1/0 : \$4):1 with labels offset char 0,1.2
unset multiplot
PLOT
echo "wrote $png"
