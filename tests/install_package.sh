#!/bin/bash
# Checks what a build installs and packages: exactly the tool, its man page,
# its licence, its changelog, its news and the page that runs it in a
# browser, at the usual paths, and a tool that runs from there; that the
# uninstall target takes all of it away again, with the folders the
# install made and no other; and that the package is the same whatever the
# umask it is packed with.
#
# usage: install_package.sh install BUILD_DIR   cmake --install into a
#                                                scratch prefix under
#                                                umask 077, then the
#                                                uninstall target
#        install_package.sh package BUILD_DIR   cpack -G DEB under three
#                                                umasks, then the
#                                                package's contents and
#                                                fields, and lintian
set -eu
mode=$1
build=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The installed tool prints its usage and exits with status 10.
check_runs() {
	local status=0
	"$1" > "$work/out" 2> "$work/err" || status=$?
	printf 'Usage: levelcap [--version=<n>] ...djvufiles...\nReduce the version of djvufiles to <n> at most.\nThe default version is 22\n' > "$work/usage"
	[ "$status" = 10 ] || fail "$1: exit status $status"
	[ ! -s "$work/out" ] || fail "$1: standard output: $(cat "$work/out")"
	cmp -s "$work/err" "$work/usage" || fail "$1: standard error: $(cat "$work/err")"
}

source=$(realpath "$(dirname "$0")/..")

# The man page is the one in the source tree, and mandoc reads it cleanly.
check_man_page() {
	gzip -dc "$1" | cmp -s - "$source/man/levelcap.1" || fail "$1 differs from man/levelcap.1"
	gzip -dc "$1" | mandoc -Tlint -W warning || fail "$1: mandoc -Tlint"
}

# The licence is LICENSE in Debian's machine-readable copyright format: its
# terms indented by one space, a blank line written as " .". The changelog and
# the news are debian/changelog and NEWS, compressed as Debian wants them.
check_docs() {
	{
		printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'
		printf 'Upstream-Name: levelcap\n\nFiles: *\nCopyright: 2026, the levelcap authors\n'
		printf 'License: BSD-2-Clause\n'
		sed -n '/^Redistribution and use/,$p' "$source/LICENSE" | sed 's/^$/./; s/^/ /'
	} > "$work/copyright"
	cmp -s "$1/copyright" "$work/copyright" || fail "$1/copyright: $(diff "$work/copyright" "$1/copyright")"
	gzip -dc "$1/changelog.gz" | cmp -s - "$source/debian/changelog" || fail "$1/changelog.gz differs from debian/changelog"
	gzip -dc "$1/NEWS.gz" | cmp -s - "$source/NEWS" || fail "$1/NEWS.gz differs from NEWS"
	local doc
	for doc in changelog.gz NEWS.gz; do
		file -b "$1/$doc" | grep -q 'max compression' || fail "$1/$doc: $(file -b "$1/$doc")"
	done
}

case $mode in
install)
	# The prefix holds, before the install, an empty folder the install
	# uses (bin) and a folder that holds another program's file
	# (share/doc): the uninstall must leave both as they were.
	mkdir -p "$work/prefix/bin" "$work/prefix/share/doc/other"
	echo other > "$work/prefix/share/doc/other/README"
	(cd "$work/prefix" && find . -printf '%y %m %p\n' | LC_ALL=C sort -k 3) > "$work/before"
	# The record of this install, apart from any real install's from the
	# same build folder.
	export LEVELCAP_UNINSTALL_RECORD=$work/record.cmake
	# Under umask 077 the folders the install makes are still 755.
	(umask 077 && cmake --install "$build" --prefix "$work/prefix" > /dev/null)
	(cd "$work/prefix" && find . -type d -perm 755 -printf '%p\n' | LC_ALL=C sort) > "$work/folders"
	cat > "$work/expected" <<-'EOF'
		.
		./bin
		./share
		./share/doc
		./share/doc/levelcap
		./share/doc/other
		./share/levelcap
		./share/man
		./share/man/man1
	EOF
	(cd "$work/prefix" && find . -type d | LC_ALL=C sort) | cmp -s - "$work/expected" ||
		fail "installed folders: $(cd "$work/prefix" && find . -type d -printf '%m %p\n')"
	cmp -s "$work/folders" "$work/expected" || fail "folders not 755: $(cd "$work/prefix" && find . -type d -printf '%m %p\n')"
	(cd "$work/prefix" && find . -type f -not -path ./share/doc/other/README | sort) > "$work/files"
	cat > "$work/expected" <<-'EOF'
		./bin/levelcap
		./share/doc/levelcap/NEWS.gz
		./share/doc/levelcap/changelog.gz
		./share/doc/levelcap/copyright
		./share/levelcap/levelcap.html
		./share/man/man1/levelcap.1.gz
	EOF
	cmp -s "$work/files" "$work/expected" || fail "installed files: $(cat "$work/files")"
	check_runs "$work/prefix/bin/levelcap"
	check_man_page "$work/prefix/share/man/man1/levelcap.1.gz"
	check_docs "$work/prefix/share/doc/levelcap"
	cmp -s "$work/prefix/share/levelcap/levelcap.html" "$build/levelcap.html" || fail "share/levelcap/levelcap.html is not the build's"
	echo "ok: installed bin/levelcap, its man page, licence, changelog, news and page"

	cmake --build "$build" --target uninstall > "$work/uninstall.log" 2>&1 || fail "uninstall: $(cat "$work/uninstall.log")"
	(cd "$work/prefix" && find . -printf '%y %m %p\n' | LC_ALL=C sort -k 3) > "$work/after"
	diff "$work/before" "$work/after" > "$work/diff" || fail "the uninstall left the prefix so: $(cat "$work/diff")"
	[ ! -e "$work/record.cmake" ] || fail "the uninstall kept its record"
	echo "ok: the uninstall took away every file and the folders the install made, and kept bin/ and share/doc/"
	;;
package)
	# Packed under Debian's usual umask, under that of users with a group
	# of their own and under the strictest: the same bytes each time.
	for mask in 022 002 077; do
		(umask "$mask" && cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb$mask" > cpack.log 2>&1) ||
			fail "cpack under umask $mask: $(cat "$work/cpack.log")"
		debs=("$work/deb$mask"/*.deb)
		[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "no package made under umask $mask"
	done
	deb=$(echo "$work"/deb022/*.deb)
	for mask in 002 077; do
		cmp "$deb" "$work/deb$mask/$(basename "$deb")" > "$work/cmp" 2>&1 ||
			fail "the package packed under umask $mask differs from that under 022: $(cat "$work/cmp")"
	done

	# Every entry of the archive, directories included, and nothing more.
	dpkg-deb -c "$deb" | awk '{ print substr($1, 1, 1), $NF }' > "$work/contents"
	cat > "$work/expected" <<-'EOF'
		d ./usr/
		d ./usr/bin/
		- ./usr/bin/levelcap
		d ./usr/share/
		d ./usr/share/doc/
		d ./usr/share/doc/levelcap/
		- ./usr/share/doc/levelcap/NEWS.gz
		- ./usr/share/doc/levelcap/changelog.gz
		- ./usr/share/doc/levelcap/copyright
		d ./usr/share/levelcap/
		- ./usr/share/levelcap/levelcap.html
		d ./usr/share/lintian/
		d ./usr/share/lintian/overrides/
		- ./usr/share/lintian/overrides/levelcap
		d ./usr/share/man/
		d ./usr/share/man/man1/
		- ./usr/share/man/man1/levelcap.1.gz
	EOF
	diff "$work/expected" "$work/contents" > "$work/diff" || fail "package contents: $(cat "$work/diff")"

	# The description's synopsis is said once, and every line below it is
	# indented by one space.
	for field in Package Version Section Multi-Arch Maintainer Description; do
		printf '%s: %s\n' "$field" "$(dpkg-deb -f "$deb" "$field")"
	done > "$work/fields"
	cat > "$work/expected" <<-'EOF'
		Package: levelcap
		Version: 1.0.0
		Section: graphics
		Multi-Arch: foreign
		Maintainer: levelcap developers <levelcap@example.org>
		Description: lower the format version recorded in each page of DjVu files
		 levelcap rewrites, in place, the two bytes of each page's INFO chunk that
		 record the format version, so that older DjVu readers open the pages
		 again. Nothing else in the file changes.
	EOF
	diff "$work/expected" "$work/fields" > "$work/diff" || fail "package fields: $(cat "$work/diff")"
	# The libraries the tool links against, as dpkg-shlibdeps names them.
	dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>=' || fail "Depends: $(dpkg-deb -f "$deb" Depends)"

	dpkg-deb -x "$deb" "$work/root"
	check_runs "$work/root/usr/bin/levelcap"
	check_man_page "$work/root/usr/share/man/man1/levelcap.1.gz"
	check_docs "$work/root/usr/share/doc/levelcap"
	cmp -s "$work/root/usr/share/levelcap/levelcap.html" "$build/levelcap.html" ||
		fail "/usr/share/levelcap/levelcap.html is not the build's"
	# The changelog's latest entry is the package's version, with the
	# revision of the Debian source package's build (1.0.0-1 for 1.0.0).
	gzip -dc "$work/root/usr/share/doc/levelcap/changelog.gz" > "$work/changelog"
	changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
	[ "${changelog_version%-*}" = "$(dpkg-deb -f "$deb" Version)" ] ||
		fail "the changelog's latest version is not the package's"

	# lintian's override, the source package's: its note that a first
	# upload closes no bug.
	cmp -s "$work/root/usr/share/lintian/overrides/levelcap" "$source/debian/levelcap.lintian-overrides" ||
		fail "usr/share/lintian/overrides/levelcap is not debian/levelcap.lintian-overrides"

	# Debian's own checker: any error or warning fails. Its informational
	# tags are printed for the record.
	# lintian keeps its scratch files in TMPDIR, here the test's own folder.
	TMPDIR=$work lintian -I --pedantic --fail-on error,warning "$deb" > "$work/lintian" 2>&1 ||
		fail "lintian: $(cat "$work/lintian")"
	grep -v '^running with root privileges' "$work/lintian" || true
	echo "ok: $(basename "$deb") holds the tool, its man page, licence, changelog, news and page; lintian passes"
	;;
*)
	fail "unknown mode $mode"
	;;
esac
