#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan, and runs each for a
# bounded time, starting from its committed seeds, in BUILD-fuzz.
# Usage: fuzz/run.sh [BUILD [SECONDS]]   (SECONDS a target, 30 by default)
# Exits non-zero when a target fails; the crashing input is left in
# BUILD-fuzz/artifacts/ and belongs in the regression tests.
set -euo pipefail
command -v clang++ >/dev/null ||
  { echo "fuzz/run.sh: clang++ not found (Debian: clang, libclang-rt-14-dev)" >&2; exit 1; }
source "$(dirname "$0")/../tests/lib.sh"
cd "$root"
take_build_folder "${1:-}"
seconds=${2:-30}
build=$build-fuzz

CXX=clang++ side_build "$build" -DTOLVARINE_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo

mkdir -p "$build/artifacts"
status=0
for seeds in fuzz/seeds/*/; do
  name=$(basename "$seeds")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  log="$build/fuzz_$name.log"
  # Round trips take inputs of up to 256 KiB. The index targets need inputs
  # longer than the 16 KiB windows, so that positions leave them too.
  case $name in
    round_trip_*) max_len=262144 ;;
    levels_*) max_len=65536 ;;
    index_*) max_len=24000 ;;
    # Two windows, so that the last of three chunks starts its index past
    # positions that have left the window; more would only slow them.
    parallel_*) max_len=32000 ;;
    # Past the encoder's 16-byte look-ahead and its staging buffer many
    # times over, in pieces of every size.
    stream_encode_*) max_len=40000 ;;
    stream_decode_*) max_len=16384 ;;
    # Past a 64 KiB block, so that frames hold several.
    frame_*) max_len=150000 ;;
    *) max_len=4096 ;;
  esac
  if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len=$max_len -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/${name}-" "$corpus" "$seeds" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
  echo "fuzz_$name: $result, ${runs:-?} runs, ${cov:-cov: ?}, corpus $(ls "$corpus" | wc -l) inputs"
  [ "$result" = ok ] || tail -n 30 "$log"
done
exit $status
