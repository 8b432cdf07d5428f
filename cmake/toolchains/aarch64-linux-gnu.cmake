# Cross build for 64-bit Arm Linux (little-endian), run under qemu-aarch64.
# Usage: cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(tolvarine_cross_arch aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
