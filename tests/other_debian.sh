#!/bin/bash
# Builds and tests levelcap on other Debian releases than the test command's
# 12, each in a minimal system made with mmdebstrap: there the README's
# command under "Build and run" (on a real document in place of book.djvu)
# builds and runs the tool, and the core tests pass (ctest -L core), with
# the release's own CMake, compiler and GoogleTest; on releases that
# package esbuild (not Debian 11), the page is built too, with the
# release's clang, WASI's libraries and esbuild. The cross builds are left
# out: they need Debian 12's cross compilers. It needs root, mmdebstrap and
# the package archive; CI does not run it.
#
# usage: bash tests/other_debian.sh [SUITE...]   (default: bullseye trixie)
set -eu
source "$(dirname "$0")/chroot.sh"

# The first fenced block after the README's heading "Build and run".
build_command=$(awk '
	$0 == "## Build and run" { found = 1; next }
	found && /^```/ { if (inside) exit; inside = 1; next }
	inside { print }
' "$source/README.md")
[ -n "$build_command" ] || { echo "other_debian.sh: no command under Build and run in the README" >&2; exit 2; }
core_command='apt-get install -y --no-install-recommends libgtest-dev libgmock-dev djvulibre-bin strace &&
	cmake -S . -B build/core -DCMAKE_BUILD_TYPE=Release -DLEVELCAP_WERROR=ON && cmake --build build/core -j2 &&
	cd build/core && ctest -L core -j2'
page_command='apt-get install -y --no-install-recommends clang lld wasi-libc libc++-dev-wasm32 libclang-rt-dev-wasm32 esbuild gettext &&
	cmake -S . -B build/page -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DLEVELCAP_WERROR=ON &&
	cmake --build build/page --target page && wc -c build/page/levelcap.html'
versions_command='dpkg-query -W -f="\${Package} \${Version}\n" cmake g++ libgtest-dev clang esbuild'

suites=("$@")
[ $# -gt 0 ] || suites=(bullseye trixie)
failed=0
for suite in "${suites[@]}"; do
	make_chroot "$suite"
	cp "$source/fuzz/seeds/book.djvu" "$root/root/levelcap/book.djvu"
	step "$suite-build-and-run" "$build_command" || failed=1
	step "$suite-core-tests" "$core_command" || failed=1
	if [ "$suite" != bullseye ]; then
		step "$suite-page" "$page_command" || failed=1
	fi
	step "$suite-versions" "$versions_command" || true
	cleanup
	mounts=()
	root=
done
exit "$failed"
