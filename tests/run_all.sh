#!/bin/bash
# The test command: installs what the tests need (as root; anyone else is
# told what is missing), then builds and tests, all from the top of a clone:
#
#   build/windows   levelcap.exe for 64-bit Windows, cross-built with
#                   MinGW-w64, which the release build's tests run under Wine
#   build/static    static Linux tools for aarch64, armv7l, i686, s390x and
#                   x86_64, which the release build's tests run under QEMU
#   build/release   the tool, optimised, with warnings as errors, the page
#                   levelcap.html, and every test
#   build/sanitize  the tool with AddressSanitizer and UndefinedBehaviorSanitizer,
#                   and the tests that run on this machine's tool
#
# Everything the tests make goes in build/ or in temporary folders that they
# remove. Each test carries a label (tests/CMakeLists.txt lists them): in a
# build made with cmake alone, ctest -L core runs the unit, command-line,
# shared-case and real-document tests, and each other label one part.
set -eu
cd "$(dirname "$0")/.."

# The build, GoogleTest, DjVuLibre's encoders and reader, strace.
packages=(cmake make g++ libgtest-dev libgmock-dev djvulibre-bin strace)
# The man page lint, the install and the Debian package (dpkg-shlibdeps, which
# reads the binary with file; lintian, Debian's package checker).
packages+=(mandoc dpkg-dev file lintian)
# The Debian source package and the release made twice: debhelper and the
# tools every package build needs; diffoscope, which shows what differs
# between two builds of one file.
packages+=(debhelper build-essential xz-utils diffoscope-minimal)
# The recipes for whole libraries: GNU parallel, and for several machines an
# OpenSSH server of the test's own, with nss_wrapper, which lets an ordinary
# account log in to it.
packages+=(parallel openssh-server openssh-client libnss-wrapper)
# The lowering on a real network client: sshfs (FUSE 3) mounted from that
# server.
packages+=(sshfs fuse3)
# Fuzzing and memory checks: AFL++ (with its clang), Valgrind.
packages+=(afl++ valgrind)
# The Windows build and its tests: MinGW-w64's toolchain for Windows' own
# threads (the POSIX one is not needed), Wine with its 64-bit loader, unzip
# for the ZIP's contents; Xvfb, an X server without a screen, through which
# Wine gives a console a window of its own.
packages+=(g++-mingw-w64-x86-64-win32 wine wine64 unzip xvfb)
# The static Linux builds and their tests: Debian's cross compilers (i686's
# also shows that a build without 64-bit offsets stops) and QEMU's user-mode
# emulators (qemu-user, a quarter of qemu-user-static's size; the toolchain
# files take either).
packages+=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-i686-linux-gnu g++-s390x-linux-gnu qemu-user)
# The page that runs the tool in a browser and its tests: clang's WebAssembly
# target with lld, WASI's C library, libc++ and clang's builtins for it;
# esbuild, which bundles the page's modules; GNU gettext, whose tools put its
# words in each language into it and check them; TypeScript's checker, which npm
# installs; Chromium, driven by playwright-core, and Firefox ESR, driven by
# puppeteer-core, which npm installs with Node.js; WebKitGTK's MiniBrowser
# through WebKitWebDriver, under Xvfb (xvfb-run needs xauth). Node.js
# installed from elsewhere than Debian brings its own npm, which Debian's
# would conflict with.
packages+=(clang lld wasi-libc libc++-dev-wasm32 libclang-rt-dev-wasm32 esbuild gettext chromium firefox-esr nodejs)
packages+=(webkit2gtk-driver xvfb xauth)
# The languages' test sets WebKitGTK's language by its locale, compiled
# from the locales' sources by localedef, and lays the page out in Chinese
# with a font that has its characters (DejaVu, which every browser brings,
# has Persian's).
packages+=(locales fonts-wqy-microhei)
# The archive of the page's "Save all" (in the browser and in the tests of
# the page's parts in Node), read by the unzippers its users have:
# Info-ZIP's unzip (above), libarchive's bsdtar, 7-Zip and Python's zipfile.
packages+=(libarchive-tools 7zip python3)
command -v npm > /dev/null || packages+=(npm)
bash tests/install_missing.sh "${packages[@]}"

jobs=$(nproc)
cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
	-DLEVELCAP_WERROR=ON
cmake --build build/windows -j "$jobs" --target all levelcap-every-file-slow
bash tests/cross_build.sh build/static
# The builds tested are configured with their tests whatever their cache
# holds (the README's Debian route leaves BUILD_TESTING off in build/release),
# and CTest fails a run that finds no test instead of passing it.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DLEVELCAP_WERROR=ON -DBUILD_TESTING=ON -DLEVELCAP_WINDOWS_BUILD="$PWD/build/windows" \
	-DLEVELCAP_STATIC_BUILDS="$PWD/build/static"
cmake --build build/release -j "$jobs"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEVELCAP_WERROR=ON -DLEVELCAP_SANITIZE=ON -DBUILD_TESTING=ON
cmake --build build/sanitize -j "$jobs"

# Every build's tests run, whatever the one before gave; the command ends
# with each build's summary line, as CTest printed it, and fails when any
# build failed a test or ran none.
set -o pipefail
failed=0
for build in release sanitize; do
	ctest --test-dir "build/$build" --no-tests=error --output-on-failure --no-label-summary -j "$jobs" |
		tee "build/$build/ctest.log" || failed=1
done
for build in release sanitize; do
	echo "build/$build:"
	grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$' "build/$build/ctest.log" ||
		echo "no summary line"
done
exit "$failed"
