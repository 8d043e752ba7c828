#!/bin/bash
# Builds the Debian source package and its binary package in a clean,
# minimal Debian 12 made with mmdebstrap, as Debian's build machines do:
# only build-essential and debian/control's Build-Depends installed, the
# core tests run in the build (packaging/source_package.sh with
# dpkg-buildpackage). Then lintian over the .changes, which takes in the
# .dsc, the tarballs and the .debs, and autopkgtest over the package
# (debian/tests), run in that system. It needs root, mmdebstrap and the
# package archive; CI does not run it (tests/source_package.sh is its short
# form there). KEEP=1 keeps the system; the built files are copied to OUT.
#
# usage: bash tests/clean_package_build.sh [OUT]   (default build/debian-clean)
set -eu
source "$(dirname "$0")/chroot.sh"
out=$(realpath -m "${1:-$source/build/debian-clean}")

TAIL=${TAIL:-3}
make_chroot bookworm build-essential,lintian,autopkgtest
failed=0
step build-dependencies 'apt-get update && apt-get build-dep -y --no-install-recommends ./' || failed=1
[ "$failed" = 1 ] ||
	step package-build 'bash packaging/source_package.sh /root/out && grep -h "tests passed" /root/out/*.build' || failed=1
[ "$failed" = 1 ] || TAIL=20 step lintian 'lintian -I --pedantic --fail-on error,warning /root/out/*.changes' || failed=1
[ "$failed" = 1 ] ||
	TAIL=6 step autopkgtest 'autopkgtest /root/out/*_amd64.deb /root/out/*.dsc -- null' || failed=1
mkdir -p "$out"
cp "$root"/root/out/* "$out/" 2> /dev/null || true
echo "the built files: $out"
exit "$failed"
