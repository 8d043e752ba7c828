#!/bin/bash
# Builds the static Linux tools, optimised with warnings as errors: for 64-bit
# and 32-bit ARM, 32-bit x86 and IBM Z (big-endian) with Debian's cross
# compilers, and for this machine (x86-64). Each goes in a folder of its own,
# ROOT/linux-<processor>, which a native build's tests take through
# -DLEVELCAP_STATIC_BUILDS=ROOT: they run each tool beside their own, under
# its emulator, and check its archive.
#
# usage: cross_build.sh ROOT
set -eu
root=$(realpath -m "$1")
cd "$(dirname "$0")/.."
jobs=$(nproc)

# build FOLDER CMAKE-OPTION...
build() {
	cmake -S . -B "$root/$1" -DCMAKE_BUILD_TYPE=Release -DLEVELCAP_WERROR=ON "${@:2}"
	cmake --build "$root/$1" -j "$jobs"
}

build linux-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
build linux-armv7l -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
build linux-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
build linux-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
build linux-x86_64 -DLEVELCAP_STATIC=ON
