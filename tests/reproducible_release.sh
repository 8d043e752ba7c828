#!/bin/bash
# Makes the release twice (packaging/release.sh) and compares every file
# byte for byte: the second time later, in other folders, with another
# umask, locale and time zone and, when the test runs as root, by another
# user of another group (uid and gid 1000, no other group, from a clone of
# that user's own), as anyone who builds the commit again would. A file
# that differs is named with its first differing byte, and diffoscope,
# when installed, says what differs inside. The Debian package's core tests
# are left out (nocheck): they run elsewhere, and change no byte of what
# is built. The source folder's last commit is built: an edit not
# committed stops the release (packaging/export_tree.sh).
#
# usage: reproducible_release.sh SOURCE_FOLDER
set -eu
source=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/first" "$work/second/in/a/folder/further/down"
# The second builder's clone is made first, of the commit the first
# release builds.
if [ "$(id -u)" = 0 ]; then
	git clone -q --no-local "$source" "$work/second/clone" || fail "git clone of $source"
	git -C "$work/second/clone" checkout -q "$(git -C "$source" rev-parse HEAD)" || fail "no such commit in the clone"
fi
(
	umask 022
	export TZ=UTC0 LC_ALL=C TMPDIR=$work/first DEB_BUILD_OPTIONS=nocheck
	bash "$source/packaging/release.sh" "$work/first/out"
) > "$work/first.log" 2>&1 || fail "the first release: $(cat "$work/first.log")"
tail -n 1 "$work/first.log"

# The second builder: root's test hands the second build to uid 1000 in
# group 1000, with no other group, in folders of its own, from its own
# clone of the commit; any other user builds it again as itself.
as_builder=()
builder_source=$source
if [ "$(id -u)" = 0 ]; then
	as_builder=(setpriv --reuid=1000 --regid=1000 --clear-groups)
	builder_source=$work/second/clone
	mkdir -p "$work/second/home"
	chown -R 1000:1000 "$work/second"
	# The user passes through the test's folder to its own.
	chmod 711 "$work"
	echo "the second release: by uid 1000, gid 1000, from $builder_source"
else
	echo "the second release: by $(id -un) again (not root: no other user to build as)"
fi
(
	umask 077
	unset LC_ALL
	export TZ=Pacific/Kiritimati LANG=C.UTF-8 TMPDIR=$work/second/in/a/folder/further/down DEB_BUILD_OPTIONS=nocheck
	[ "$(id -u)" != 0 ] || export HOME=$work/second/home USER=builder LOGNAME=builder
	"${as_builder[@]}" bash "$builder_source/packaging/release.sh" "$work/second/out"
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
