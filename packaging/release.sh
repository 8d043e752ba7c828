#!/bin/bash
# Makes every file of a release into OUT, from this clone's last commit
# (packaging/export_tree.sh, which refuses a tree with edits not committed):
#
#   levelcap-<version>-win64.zip          levelcap.exe for 64-bit Windows
#   levelcap-<version>-linux-<cpu>.tar.gz the static tools for aarch64,
#                                         armv7l, i686 and x86_64
#   levelcap.html                         the page that runs the tool
#   levelcap_<version>.orig.tar.xz,       the Debian source package (with
#   levelcap_<version>-<rev>.debian.tar.xz, its .dsc) and the binary
#   levelcap_<version>-<rev>.dsc,         package dpkg-buildpackage builds
#   levelcap_<version>-<rev>_amd64.deb    from it, the release's one .deb
#   NEWS-<version>.txt                    the version's entry in NEWS
#   SHA256SUMS                            the SHA-256 of each file above
#
# The release holds one Debian package, the one built from the source
# package it holds: anyone can build it again from those sources as Debian
# would, it carries Debian's hardening and changelog.Debian.gz, and its
# version, 1.0.0-1, is above that of the package a user makes with CPack
# from a clone (README, "Get it"), which it upgrades. Two packages of one
# name and different bytes would leave a user to guess which to take.
#
# Every file is the same, byte for byte, whoever builds the same commit and
# wherever, as whichever user and group: the archives' times are SOURCE_DATE_EPOCH, the last commit's
# unless set (the Debian package's, debian/changelog's newest entry, as in
# Debian); umask, locale and time zone are set here, as dpkg-buildpackage
# sets its umask. The builds are made in a temporary folder, removed at the
# end; OUT must be new, empty, or an earlier release's (it is replaced).
# It needs the packages of tests/run_all.sh's list for the builds and
# debian/control's Build-Depends; DEB_BUILD_OPTIONS=nocheck skips the core
# tests in the Debian package's build.
#
# usage: release.sh OUT
set -eu
[ $# = 1 ] || { echo "usage: release.sh OUT" >&2; exit 2; }
source=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "$1")
started=$SECONDS
umask 022
export TZ=UTC0 LC_ALL=C.UTF-8
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
	if [ -e "$source/.git" ]; then
		SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct)
	else
		SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Timestamp)
	fi
fi
export SOURCE_DATE_EPOCH

if [ -e "$out" ] && [ -n "$(ls -A "$out")" ]; then
	[ -f "$out/SHA256SUMS" ] || { echo "release.sh: $out holds files and no SHA256SUMS: not an earlier release" >&2; exit 2; }
	rm -rf "$out"
fi
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)

version=$(sed -n 's/^project(levelcap VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
bash "$source/packaging/export_tree.sh" "$source" "$work/source"

# build NAME CMAKE-OPTION...: builds the tree in a folder of its own and
# packs it, the build's output in a log shown when a step fails. The
# native build gives the page alone: the release's .deb is the source
# package's.
build() {
	local log=$work/$1.log
	echo "building $1"
	{
		cmake -S "$work/source" -B "$work/$1" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
			-DLEVELCAP_WERROR=ON "${@:2}" &&
			cmake --build "$work/$1" -j "$jobs" &&
			{ [ "$1" = native ] || cpack --config "$work/$1/CPackConfig.cmake" -B "$work/packs/$1"; }
	} > "$log" 2>&1 || { tail -n 40 "$log" >&2; echo "release.sh: the $1 build failed (the last lines above)" >&2; exit 1; }
}
build native
build windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
build linux-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
build linux-armv7l -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
build linux-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
build linux-x86_64 -DLEVELCAP_STATIC=ON
echo "building the Debian source package"
# From the tree exported above, so that every file comes from one commit,
# even if the clone moves on meanwhile.
bash "$work/source/packaging/source_package.sh" "$work/debian"

# Each file a release holds, from where its build left it; a build that
# made no page (clang's WebAssembly target or esbuild missing) stops the
# release here.
debian_version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
files=(
	"packs/windows/levelcap-$version-win64.zip"
	"packs/linux-aarch64/levelcap-$version-linux-aarch64.tar.gz"
	"packs/linux-armv7l/levelcap-$version-linux-armv7l.tar.gz"
	"packs/linux-i686/levelcap-$version-linux-i686.tar.gz"
	"packs/linux-x86_64/levelcap-$version-linux-x86_64.tar.gz"
	"native/levelcap.html"
	"debian/levelcap_${debian_version%-*}.orig.tar.xz"
	"debian/levelcap_$debian_version.debian.tar.xz"
	"debian/levelcap_$debian_version.dsc"
	"debian/levelcap_${debian_version}_amd64.deb"
)
for file in "${files[@]}"; do
	[ -f "$work/$file" ] || { echo "release.sh: no $(basename "$file") was made" >&2; exit 1; }
	cp "$work/$file" "$out/"
done

# The version's entry: from its heading to the next version's.
awk -v version="$version" '
	/^[0-9]+\.[0-9]+\.[0-9]+, / { inside = index($0, version ", ") == 1 }
	inside { print }
' "$source/NEWS" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' > "$out/NEWS-$version.txt"
[ -s "$out/NEWS-$version.txt" ] || { echo "release.sh: NEWS has no entry for $version" >&2; exit 1; }

(cd "$out" && sha256sum -- $(ls | grep -vx SHA256SUMS) > SHA256SUMS)
seconds=$((SECONDS - started))
printf 'release %s: %d files and SHA256SUMS in %s, in %d min %02d s\n' "$version" \
	$(($(wc -l < "$out/SHA256SUMS"))) "$out" $((seconds / 60)) $((seconds % 60))
