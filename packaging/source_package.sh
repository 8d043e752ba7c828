#!/bin/bash
# Makes the Debian source package (debian/, 3.0 (quilt)) and the binary
# package built from it, with dpkg-buildpackage, into OUT: the upstream
# tarball (.orig.tar.xz, the tree without debian/), the .debian.tar.xz and
# the .dsc, the .deb and its debug symbols' -dbgsym .deb, the .buildinfo and
# the .changes, unsigned, and the build's output (.build). The build takes
# SOURCE_DATE_EPOCH from debian/changelog's newest entry, as Debian's own
# builds do, and runs the core tests unless DEB_BUILD_OPTIONS holds nocheck. It needs the packages
# of debian/control's Build-Depends (dpkg-checkbuilddeps names those
# missing).
#
# usage: source_package.sh OUT
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "$1")
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

upstream=${version%-*}
tree=$work/levelcap-$upstream
bash "$source/packaging/export_tree.sh" "$source" "$tree"
# The upstream tarball is the tree without debian/, its entries in one order
# with one owner and the changelog's time, compressed by one thread.
epoch=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Timestamp)
tar -C "$work" --exclude="levelcap-$upstream/debian" --sort=name --mtime="@$epoch" --clamp-mtime \
	--owner=0 --group=0 --numeric-owner --format=gnu -cf - "levelcap-$upstream" |
	xz -6 -T1 > "$work/levelcap_$upstream.orig.tar.xz"
mkdir -p "$out"
# The build's whole output is kept beside the packages, as
# levelcap_<version>_<arch>.build, the name Debian's tools give it.
log=$out/levelcap_${version}_$(dpkg-architecture -q DEB_HOST_ARCH).build
(cd "$tree" && env -u SOURCE_DATE_EPOCH dpkg-buildpackage --no-sign -J"$(nproc)") > "$log" 2>&1 ||
	{ tail -n 40 "$log" >&2; echo "source_package.sh: dpkg-buildpackage failed (the last lines above; all in $log)" >&2; exit 1; }
find "$work" -maxdepth 1 -type f \( -name '*.dsc' -o -name '*.tar.*' -o -name '*.deb' \
	-o -name '*.buildinfo' -o -name '*.changes' \) -exec mv -t "$out" {} +
