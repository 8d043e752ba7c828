# Cross-builds a static levelcap for Linux on 32-bit ARM (ARMv7 with a
# floating-point unit, hard-float calls, which `uname -m` calls armv7l) with
# Debian's g++-arm-linux-gnueabihf, run here by qemu-arm:
#   cmake -S . -B build/linux-armv7l -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(LEVELCAP_TRIPLET arm-linux-gnueabihf)
set(LEVELCAP_QEMU arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
