# Cross-builds a static levelcap for Linux on 64-bit ARM (aarch64) with
# Debian's g++-aarch64-linux-gnu, run here by qemu-aarch64:
#   cmake -S . -B build/linux-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(LEVELCAP_TRIPLET aarch64-linux-gnu)
set(LEVELCAP_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
