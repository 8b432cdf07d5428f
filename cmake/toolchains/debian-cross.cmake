# What the cross builds share: Debian's cross compiler for the target
# (g++-ARCH-linux-gnu), its sysroot for libraries and headers, and qemu-user
# with that sysroot to run what is built, so that the tests run here.
# GoogleTest is built from Debian's sources (googletest) for the target,
# since the host's library is for the host. The target's own file sets
# tolvarine_cross_arch and includes this one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${tolvarine_cross_arch})
set(CMAKE_C_COMPILER ${tolvarine_cross_arch}-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${tolvarine_cross_arch}-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${tolvarine_cross_arch}-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${tolvarine_cross_arch} -L /usr/${tolvarine_cross_arch}-linux-gnu)
set(TOLVARINE_GTEST_SOURCE /usr/src/googletest/googletest)
