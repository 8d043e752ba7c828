#!/bin/bash
# Builds the Debian source package and the binary package made from it
# (packaging/source_package.sh, without the core tests, which run
# elsewhere), checks the binary package's files, and runs Debian's lintian on
# the .changes, which takes in the .dsc, both tarballs and the .debs: no error
# and no warning (its informational and pedantic notes are printed).
#
# usage: source_package.sh SOURCE_FOLDER
set -eu
source=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

DEB_BUILD_OPTIONS=nocheck bash "$source/packaging/source_package.sh" "$work/out" || fail "the package build failed"
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
deb=$work/out/levelcap_${version}_amd64.deb
[ -f "$deb" ] || fail "no levelcap_${version}_amd64.deb: $(ls "$work/out")"

# The tool, its manual, the page and, where Debian wants them, the licence
# and both changelogs (Debian's, and NEWS as upstream's), and lintian's
# override of its one note about a first upload.
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | LC_ALL=C sort > "$work/files"
cat > "$work/expected" <<-'EOF2'
	./usr/bin/levelcap
	./usr/share/doc/levelcap/changelog.Debian.gz
	./usr/share/doc/levelcap/changelog.gz
	./usr/share/doc/levelcap/copyright
	./usr/share/levelcap/levelcap.html
	./usr/share/lintian/overrides/levelcap
	./usr/share/man/man1/levelcap.1.gz
EOF2
cmp -s "$work/files" "$work/expected" || fail "the package's files: $(diff "$work/expected" "$work/files")"
dpkg-deb -x "$deb" "$work/root"
gzip -dc "$work/root/usr/share/doc/levelcap/changelog.gz" | cmp -s - "$source/NEWS" || fail "changelog.gz is not NEWS"
cmp -s "$work/root/usr/share/doc/levelcap/copyright" "$source/debian/copyright" || fail "copyright is not debian/copyright"
# The packaged tool runs: with no file named it prints its usage, status 10.
status=0
"$work/root/usr/bin/levelcap" > "$work/out.txt" 2> "$work/err.txt" || status=$?
printf 'Usage: levelcap [--version=<n>] ...djvufiles...\nReduce the version of djvufiles to <n> at most.\nThe default version is 22\n' > "$work/usage"
[ "$status" = 10 ] && [ ! -s "$work/out.txt" ] && cmp -s "$work/err.txt" "$work/usage" ||
	fail "the packaged tool: status $status, output $(cat "$work/out.txt"), error $(cat "$work/err.txt")"

# The package serves machines of other architectures too.
[ "$(dpkg-deb -f "$deb" Multi-Arch)" = foreign ] || fail "Multi-Arch: $(dpkg-deb -f "$deb" Multi-Arch)"

# lintian keeps its scratch files in TMPDIR, here the test's own folder.
# A lintian older than the Debian Policy that debian/control's
# Standards-Version names (Debian 12's knows 4.6.2, the package follows
# Debian 13's 4.7.2) warns of that alone, newer-standards-version: that
# warning is left out there, and said so.
standards=$(sed -n 's/^Standards-Version: *//p' "$source/debian/control")
known=$(grep -o '"version" : "[0-9.]*"' /usr/share/lintian/data/debian-policy/releases.json | cut -d'"' -f4 | sort -V | tail -n 1)
suppress=()
if dpkg --compare-versions "$known" lt "$standards"; then
	echo "note: this lintian knows Debian Policy up to $known, below Standards-Version $standards: newer-standards-version left out"
	suppress=(--suppress-tags newer-standards-version)
fi
TMPDIR=$work lintian -I --pedantic --fail-on error,warning "${suppress[@]}" "$work/out/levelcap_${version}_amd64.changes" > "$work/lintian" 2>&1 ||
	fail "lintian: $(cat "$work/lintian")"
grep -v '^running with root privileges' "$work/lintian" || true
echo "ok: the source package and levelcap_${version}_amd64.deb build; lintian passes"
