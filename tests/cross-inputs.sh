# What the steps that run the programs built for another system share:
# the inputs they compress and the damaged streams they decode, compared
# with the native programs' results. Sourced by tests/check-cross and
# tests/check-windows, from the project's root.

# Inputs in folder: corpus files where the corpus sits beside the project,
# the sources and generated data. They are sized for emulation.
make_inputs() {  # folder
  local in=$1
  mkdir -p "$in"
  if ls ../shared/corpus/*.xz >/dev/null 2>&1; then
    bench/unpack-corpus.sh "$native/corpus" >/dev/null
    for f in alice29.txt cp.html fields.c sum geo.protodata fireworks.jpeg kennedy.xls ptt5; do
      cp "$native/corpus/$f" "$in/"
    done
    head -c 400000 "$native/corpus/xml" >"$in/xml-400k"
    head -c 400000 "$native/corpus/ooffice" >"$in/ooffice-400k"
  else
    echo "no corpus in ../shared/corpus: the sources and generated inputs only"
  fi
  git ls-files '*.cpp' '*.h' | xargs cat >"$in/sources"
  python3 - "$in" <<'PY'
import random, sys
d = sys.argv[1]
rng = random.Random(24)
def put(name, data):
    open(f"{d}/{name}", "wb").write(data)
put("zeros", bytes(100000))
for period in (1, 2, 3, 4, 7, 8, 9, 15, 16, 17):
    block = bytes(rng.randrange(256) for _ in range(period))
    put(f"period-{period}", (block * (40000 // period + 1))[:40000])
put("random", bytes(rng.randrange(256) for _ in range(100000)))
put("one-byte", b"A")
# Runs of 127 literals and every short length between matches.
put("mixed", b"".join(bytes(rng.randrange(256) for _ in range(rng.randrange(1, 300))) + b"x" * rng.randrange(0, 40)
                      for _ in range(600)))
PY
}

# Damaged copies of a stream: cut short, and bytes overwritten with values
# that are long runs, far matches and reserved bits in some format.
damage() {  # stream, folder
  python3 - "$1" "$2" <<'PY'
import os, random, sys
stream = open(sys.argv[1], "rb").read()
name = os.path.basename(sys.argv[1])
rng = random.Random(len(stream))
variants = [stream[: len(stream) // 2], stream[:-1], stream + b"\xff", b"\xff" + stream]
for value in (0xFF, 0xFE, 0x81, 0x7F, 0x01, 0x00, 0xC3, 0x3F):
    at = rng.randrange(len(stream))
    variants.append(stream[:at] + bytes([value]) + stream[at + 1 :])
for k, v in enumerate(variants):
    open(os.path.join(sys.argv[2], f"{name}-damaged-{k}.Tolvarine"), "wb").write(v)
PY
}

