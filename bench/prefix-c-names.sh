#!/usr/bin/env bash
# Gives the C names that a static library defines (tolvarine_*) the prefix
# before_, in its definitions and its references alike, so that an earlier
# revision's library links into one program with today's.
# Usage: bench/prefix-c-names.sh IN.a OUT.a
set -euo pipefail
map=$(mktemp)
trap 'rm -f "$map"' EXIT
nm -g --defined-only "$1" | awk '$3 ~ /^tolvarine_/ { print $3, "before_" $3 }' | sort -u >"$map"
objcopy --redefine-syms="$map" "$1" "$2"
