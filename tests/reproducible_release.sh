#!/bin/bash
# Makes the release twice (packaging/release.sh) and compares every file
# byte for byte: the second time later, in other folders, with another
# umask, locale and time zone. A file that differs is named with its first
# differing byte, and diffoscope, when installed, says what differs inside.
# The Debian package's core tests are left out (nocheck): they run
# elsewhere, and change no byte of what is built.
#
# usage: reproducible_release.sh SOURCE_FOLDER
set -eu
source=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/first" "$work/second/in/a/folder/further/down"
(
	umask 022
	export TZ=UTC0 LC_ALL=C TMPDIR=$work/first DEB_BUILD_OPTIONS=nocheck
	bash "$source/packaging/release.sh" "$work/first/out"
) > "$work/first.log" 2>&1 || fail "the first release: $(cat "$work/first.log")"
tail -n 1 "$work/first.log"
(
	umask 077
	unset LC_ALL
	export TZ=Pacific/Kiritimati LANG=C.UTF-8 TMPDIR=$work/second/in/a/folder/further/down DEB_BUILD_OPTIONS=nocheck
	bash "$source/packaging/release.sh" "$work/second/out"
) > "$work/second.log" 2>&1 || fail "the second release: $(cat "$work/second.log")"
tail -n 1 "$work/second.log"

(cd "$work/first/out" && ls) > "$work/first.files"
(cd "$work/second/out" && ls) > "$work/second.files"
cmp -s "$work/first.files" "$work/second.files" ||
	fail "the releases hold different files: $(diff "$work/first.files" "$work/second.files")"
differ=0
while read -r name; do
	if ! cmp "$work/first/out/$name" "$work/second/out/$name" > "$work/cmp" 2>&1; then
		echo "FAIL: $name differs: $(cat "$work/cmp")" >&2
		if command -v diffoscope > /dev/null; then
			TMPDIR=$work timeout 300 diffoscope --text - "$work/first/out/$name" "$work/second/out/$name" | head -n 60 >&2 || true
		fi
		differ=$((differ + 1))
	fi
done < "$work/first.files"
count=$(wc -l < "$work/first.files")
[ "$differ" = 0 ] || fail "$differ of $count files differ"
cat "$work/first/out/SHA256SUMS"
echo "ok: $count files compared, all equal"
