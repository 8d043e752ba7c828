# Cross-builds a static levelcap for Linux on 32-bit x86 (i686) with Debian's
# g++-i686-linux-gnu, run here by qemu-i386:
#   cmake -S . -B build/linux-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(LEVELCAP_TRIPLET i686-linux-gnu)
set(LEVELCAP_QEMU i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
