# Sourced by every test script: the source root, the build folder and the
# parallelism, taken the same way everywhere.
# - The build folder is the script's first argument, build by default; it
#   is made if it is missing. Side builds are named after it: BUILD-fuzz,
#   BUILD-reference, BUILD-aarch64, BUILD-windows and so on.
# - Builds and test runs use TOLVARINE_JOBS jobs, every core by default.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${TOLVARINE_JOBS:-$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)}

# Sets build to the absolute path of the folder named (default: build).
take_build_folder() {  # [folder]
  local folder=${1:-build}
  mkdir -p "$folder"
  build=$(cd "$folder" && pwd)
}

# Configures and builds a side build of the sources: side_build FOLDER ARGS...
side_build() {
  local folder=$1
  shift
  cmake -S "$root" -B "$folder" "$@" >/dev/null
  cmake --build "$folder" -j "$jobs" >/dev/null
}

# The formats, as the C header lists them.
read -r -a formats <<<"$(sed -n 's/^#define TOLVARINE_FORMATS(X) //p' "$root/include/tolvarine.h" |
  grep -o 'X([a-z0-9_]*)' | sed 's/X(\(.*\))/\1/' | xargs)"
