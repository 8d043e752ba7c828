#!/bin/bash
# Checks what NAS users get from a static Linux build: a tool for the right
# processor, byte order and calling convention, linked statically and
# without symbols, and the .tar.gz that cpack makes, holding in one folder
# the tool, its man page, the licence, the news, the README for Linux, the
# page that runs the tool in a browser, and the GNU C Library's licence and
# notice, each the same as the build's or the source's, every entry root's
# whoever packs it. cpack makes no other package there:
# a Debian package from a static build would name the wrong architecture.
#
# usage: static_package.sh STATIC_BUILD SOURCE_FOLDER
set -eu
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The archive's entries in one order whatever the machine's locale.
export LC_ALL=C

processor=$(sed -n 's/^LEVELCAP_PROCESSOR:INTERNAL=//p' "$build/CMakeCache.txt")
tool=$build/levelcap

# The ELF header's class, byte order and machine, as readelf names them, for
# each processor; for 32-bit ARM, the attributes of ARMv7 with hard-float
# calls (floating-point arguments in VFP registers), which Debian's armhf
# and the NAS processors of that kind share.
case $processor in
aarch64) header='ELF64 little endian AArch64' ;;
armv7l) header='ELF32 little endian ARM' ;;
i686) header='ELF32 little endian Intel 80386' ;;
s390x) header='ELF64 big endian IBM S/390' ;;
x86_64) header='ELF64 little endian Advanced Micro Devices X86-64' ;;
*) fail "no header known for $processor" ;;
esac
readelf -h "$tool" | awk -F': *' '
	$1 ~ /Class/ { class = $2 }
	$1 ~ /Data/ { data = $2; sub(/.*, /, "", data) }
	$1 ~ /Machine/ { machine = $2 }
	END { print class, data, machine }' > "$work/header"
echo "$header" | cmp -s - "$work/header" || fail "$processor: the ELF header says $(cat "$work/header")"
if [ "$processor" = armv7l ]; then
	readelf -A "$tool" | grep -E 'Tag_CPU_arch:|Tag_ABI_VFP_args:' | sed 's/^ *//' > "$work/attributes"
	printf 'Tag_CPU_arch: v7\nTag_ABI_VFP_args: VFP registers\n' | cmp -s - "$work/attributes" ||
		fail "armv7l attributes: $(cat "$work/attributes")"
fi
# Static: no program interpreter and no dynamic section. Stripped: no
# symbol table.
! readelf -lW "$tool" | grep -q 'INTERP' || fail "$processor: the tool asks for a program interpreter"
readelf -d "$tool" | grep -q 'There is no dynamic section' || fail "$processor: the tool has a dynamic section"
! readelf -SW "$tool" | grep -q '\.symtab' || fail "$processor: the tool keeps its symbols"
echo "ok: the $processor tool is $header, static and stripped"

cpack --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 ||
	fail "cpack: $(cat "$work/cpack.log")"
version=$(sed -n 's/^project(levelcap VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
folder=levelcap-$version-linux-$processor
archive=$work/out/$folder.tar.gz
[ -f "$archive" ] || fail "no $folder.tar.gz: $(ls "$work/out")"
# Nothing but the archive: no package CPack makes on the side.
[ "$(find "$work/out" -maxdepth 1 -type f -name 'levelcap*')" = "$archive" ] ||
	fail "cpack made $(ls "$work/out")"

# Every entry with its type, mode and owner, which a NAS user extracting as
# root gets: root's, not the build's user. The folder has no entry of its
# own: tar makes it.
tar --numeric-owner -tvzf "$archive" | awk '{ print $1, $2, $NF }' > "$work/entries"
cat > "$work/entries.expected" <<-EOF
	-rw-r--r-- 0/0 $folder/LGPL-2.1
	-rw-r--r-- 0/0 $folder/LICENSE
	-rw-r--r-- 0/0 $folder/LICENSE.glibc
	-rw-r--r-- 0/0 $folder/NEWS
	-rw-r--r-- 0/0 $folder/README
	-rwxr-xr-x 0/0 $folder/levelcap
	-rw-r--r-- 0/0 $folder/levelcap.1
	-rw-r--r-- 0/0 $folder/levelcap.html
EOF
sort -k 3 "$work/entries" | diff "$work/entries.expected" - > "$work/diff" || fail "the archive holds: $(cat "$work/diff")"

tar -xzf "$archive" -C "$work"
cd "$work/$folder"
cmp -s levelcap "$tool" || fail "levelcap is not the build's"
cmp -s levelcap.1 "$source/man/levelcap.1" || fail "levelcap.1 is not man/levelcap.1"
cmp -s LICENSE "$source/LICENSE" || fail "LICENSE is not the licence"
cmp -s LGPL-2.1 /usr/share/common-licenses/LGPL-2.1 || fail "LGPL-2.1 is not the LGPL 2.1"
cmp -s LICENSE.glibc "$build/LICENSE.glibc" || fail "LICENSE.glibc is not the build's"
# The notice names an installed package that holds a libc.a, at its
# installed version, and the glibc source it was built from, as Debian
# records it (its own source, or a cross package's Built-Using).
read -r package package_version < <(sed -n '/^The C library is that of this Debian package:$/{n;n;p;}' LICENSE.glibc)
dpkg-query -L "$package" 2> /dev/null | grep -q '/libc\.a$' || fail "LICENSE.glibc names $package, which holds no libc.a"
[ "$(dpkg-query -W -f='${Version}' "$package")" = "$package_version" ] ||
	fail "LICENSE.glibc names $package $package_version, not the installed version"
glibc=$(dpkg-query -W -f='${source:Package} ${source:Version} ${Built-Using}' "$package" |
	sed -n 's/^glibc \([^ ]*\).*/\1/p; s/.*glibc (= \([^)]*\)).*/\1/p')
[ -n "$glibc" ] || fail "no glibc version for $package"
grep -qxF "  https://snapshot.debian.org/package/glibc/$glibc/" LICENSE.glibc ||
	fail "LICENSE.glibc does not name glibc $glibc: $(cat LICENSE.glibc)"
cmp -s NEWS "$source/NEWS" || fail "NEWS is not the source's NEWS"
cmp -s README "$source/packaging/README-linux.txt" || fail "README is not packaging/README-linux.txt"
cmp -s levelcap.html "$build/levelcap.html" || fail "levelcap.html is not the build's"
echo "ok: $folder.tar.gz holds $(sort -k 3 "$work/entries" | awk '{ print $3 }' | tr '\n' ' ')"

# A Debian package from here would name this machine's architecture and
# depend on nothing.
status=0
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" > "$work/deb.log" 2>&1 || status=$?
[ "$status" != 0 ] || fail "cpack -G DEB succeeded in a static build"
[ -z "$(find "$work/deb" -name '*.deb' 2> /dev/null)" ] || fail "cpack -G DEB made $(find "$work/deb" -name '*.deb')"
grep -q 'A static build packs only a .tar.gz' "$work/deb.log" || fail "cpack -G DEB: $(cat "$work/deb.log")"
echo "ok: cpack -G DEB refuses a static build"
