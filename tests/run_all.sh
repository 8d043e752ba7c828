#!/bin/bash
# Installs what the tests need, builds the tool twice (optimised with warnings
# as errors, and with AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs every test against both builds; builds levelcap.exe for Windows too,
# which the optimised build's tests run under Wine, and the static Linux
# tools for other processors and this one, which they run under QEMU.
set -eu
cd "$(dirname "$0")/.."

packages=(cmake make g++ libgtest-dev libgmock-dev djvulibre-bin strace)
# A 32-bit compiler, to see that a build without 64-bit offsets stops.
packages+=(g++-i686-linux-gnu)
# The man page lint, the install and the Debian package (dpkg-shlibdeps, which
# reads the binary with file; lintian, Debian's package checker).
packages+=(mandoc dpkg-dev file lintian)
# The recipes for whole libraries: GNU parallel.
packages+=(parallel)
# Fuzzing and memory checks: AFL++ (with its clang), Valgrind.
packages+=(afl++ valgrind)
# The Windows build and its tests: MinGW-w64, Wine with its 64-bit loader,
# unzip for the ZIP's contents.
packages+=(g++-mingw-w64-x86-64 wine wine64 unzip)
bash tests/install_missing.sh "${packages[@]}"
# The static Linux builds and their tests: Debian's cross compilers, QEMU's
# user-mode emulators (qemu-user, a quarter of qemu-user-static's size; the
# toolchain files take either), and for the recipes over ssh an OpenSSH
# server of the test's own and nss_wrapper, which lets an ordinary account
# log in to it. Their recommends are not needed: openssh-server's would
# bring systemd, qemu-user's the binfmt_misc entries.
cross_packages=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-i686-linux-gnu g++-s390x-linux-gnu qemu-user)
cross_packages+=(openssh-server openssh-client libnss-wrapper)
bash tests/install_missing.sh --no-install-recommends "${cross_packages[@]}"

jobs=$(nproc)
# levelcap.exe, which the release build's tests run under Wine beside the
# Linux tool and whose ZIP they check.
cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
	-DLEVELCAP_WERROR=ON
cmake --build build/windows -j "$jobs"
# The static Linux tools, which the release build's tests run beside the
# Linux tool and whose archives they check.
bash tests/cross_build.sh build/static
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DLEVELCAP_WERROR=ON -DLEVELCAP_WINDOWS_BUILD="$PWD/build/windows" \
	-DLEVELCAP_STATIC_BUILDS="$PWD/build/static"
cmake --build build/release -j "$jobs"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEVELCAP_WERROR=ON -DLEVELCAP_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"

ctest --test-dir build/release --output-on-failure -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
