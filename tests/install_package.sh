#!/bin/bash
# Checks what a build installs and packages: exactly the tool and its man
# page, at the usual paths, and a tool that runs from there.
#
# usage: install_package.sh install BUILD_DIR   cmake --install into a
#                                                scratch prefix
#        install_package.sh package BUILD_DIR   cpack -G DEB, then the
#                                                package's contents and fields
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

# The man page is the one in the source tree, and mandoc reads it cleanly.
check_man_page() {
	local source
	source=$(dirname "$(realpath "$0")")/../man/levelcap.1
	gzip -dc "$1" | cmp -s - "$source" || fail "$1 differs from man/levelcap.1"
	gzip -dc "$1" | mandoc -Tlint -W warning || fail "$1: mandoc -Tlint"
}

case $mode in
install)
	cmake --install "$build" --prefix "$work/prefix" > /dev/null
	(cd "$work/prefix" && find . -type f | sort) > "$work/files"
	printf './bin/levelcap\n./share/man/man1/levelcap.1.gz\n' > "$work/expected"
	cmp -s "$work/files" "$work/expected" || fail "installed files: $(cat "$work/files")"
	check_runs "$work/prefix/bin/levelcap"
	check_man_page "$work/prefix/share/man/man1/levelcap.1.gz"
	echo "ok: installed bin/levelcap and share/man/man1/levelcap.1.gz"
	;;
package)
	(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" > cpack.log) ||
		fail "cpack: $(cat "$work/cpack.log")"
	debs=("$work"/deb/*.deb)
	[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "no package made"
	deb=${debs[0]}

	# Every entry of the archive, directories included, and nothing more.
	dpkg-deb -c "$deb" | awk '{ print substr($1, 1, 1), $NF }' > "$work/contents"
	cat > "$work/expected" <<-'EOF'
		d ./usr/
		d ./usr/bin/
		- ./usr/bin/levelcap
		d ./usr/share/
		d ./usr/share/man/
		d ./usr/share/man/man1/
		- ./usr/share/man/man1/levelcap.1.gz
	EOF
	diff "$work/expected" "$work/contents" > "$work/diff" || fail "package contents: $(cat "$work/diff")"

	for field in Package Version Section Maintainer; do
		printf '%s: %s\n' "$field" "$(dpkg-deb -f "$deb" "$field")"
	done > "$work/fields"
	cat > "$work/expected" <<-'EOF'
		Package: levelcap
		Version: 1.0.0
		Section: graphics
		Maintainer: levelcap developers <levelcap@example.org>
	EOF
	diff "$work/expected" "$work/fields" > "$work/diff" || fail "package fields: $(cat "$work/diff")"
	# The libraries the tool links against, as dpkg-shlibdeps names them.
	dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>=' || fail "Depends: $(dpkg-deb -f "$deb" Depends)"

	dpkg-deb -x "$deb" "$work/root"
	check_runs "$work/root/usr/bin/levelcap"
	check_man_page "$work/root/usr/share/man/man1/levelcap.1.gz"
	echo "ok: $(basename "$deb") holds usr/bin/levelcap and usr/share/man/man1/levelcap.1.gz"
	;;
*)
	fail "unknown mode $mode"
	;;
esac
