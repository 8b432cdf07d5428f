# Cross build for IBM Z Linux (s390x, big-endian), run under qemu-s390x.
# Usage: cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake
set(tolvarine_cross_arch s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
