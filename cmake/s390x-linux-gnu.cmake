# Cross-builds a static levelcap for Linux on IBM Z (s390x) with Debian's
# g++-s390x-linux-gnu, run here by qemu-s390x. It is for the tests alone: a
# big-endian machine shows that every number is read and written in the
# file's byte order, not the processor's. No archive is shipped for it.
#   cmake -S . -B build/linux-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(LEVELCAP_TRIPLET s390x-linux-gnu)
set(LEVELCAP_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
