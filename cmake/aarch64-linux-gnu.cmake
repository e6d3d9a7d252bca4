# Cross builds for arm64 with Debian's aarch64-linux-gnu compilers, their programs run
# under qemu-user with the cross libraries (./torvane arm64):
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(torvane_arm64_root /usr/aarch64-linux-gnu)
# Libraries and headers for the target from its root alone; the build's own tools
# (cmake, sh) from the machine.
set(CMAKE_FIND_ROOT_PATH ${torvane_arm64_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest, and gtest_discover_tests at build time, run the tests through this.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${torvane_arm64_root})
