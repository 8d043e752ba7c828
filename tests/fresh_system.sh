#!/bin/bash
# Follows the README on a fresh minimal Debian, as a newcomer would: builds
# such a system of the given release with mmdebstrap (minbase, with git and
# ca-certificates, which the README names for cloning), clones this
# repository's HEAD into its /root, and runs there, each as written: the
# Debian route under "Get it", which installs the package, then the command
# under "Build and run" (on a real document put in place of book.djvu), then
# the command under "Test", timing each and measuring the system's size
# before and after. It counts the tests the test command ran, from CTest's
# summary line for each build, and fails when a build ran none. It needs
# root, the package archive and minutes; CI runs it for Debian 13.
#
# usage: bash tests/fresh_system.sh [SUITE [FOLDER]]   (SUITE trixie, Debian
#        13, the default, or bookworm, Debian 12; the system is built in
#        FOLDER, default a new folder under /var/tmp, and removed at the end
#        unless KEEP=1)
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)

# The first fenced block after a README heading, without the indent of a
# list item around it, one command a line.
readme_command() {
	awk -v heading="## $1" '
		$0 == heading { found = 1; next }
		found && /^ *```/ { if (inside) exit; inside = 1; indent = index($0, "`") - 1; next }
		inside { print substr($0, indent + 1) }
	' "$source/README.md"
}
debian_command=$(readme_command "Get it")
build_command=$(readme_command "Build and run")
test_command=$(readme_command "Test")
[ -n "$debian_command" ] && [ -n "$build_command" ] && [ -n "$test_command" ] ||
	{ echo "fresh_system.sh: README commands not found" >&2; exit 2; }
# DRY_RUN=1 shows the commands it would run, and stops.
if [ "${DRY_RUN:-0}" = 1 ]; then
	printf '%s:\n%s\n' debian-route "$debian_command" build-and-run "$build_command" test "$test_command"
	exit 0
fi

[ "$(id -u)" = 0 ] || { echo "fresh_system.sh: run it as root: it builds and enters a chroot" >&2; exit 2; }
suite=${1:-trixie}
case $suite in
trixie) release="Debian 13" ;;
bookworm) release="Debian 12" ;;
*) echo "fresh_system.sh: SUITE is trixie or bookworm, not $suite" >&2; exit 2 ;;
esac
bash "$source/tests/install_missing.sh" mmdebstrap

root=${2:-$(mktemp -d "/var/tmp/levelcap-fresh-$suite.XXXXXX")}
# The commands' whole output, kept after the system is removed.
logs=$(mktemp -d "/var/tmp/levelcap-fresh-$suite-logs.XXXXXX")
mounts=()
cleanup() {
	for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2> /dev/null || true; done
	[ "${KEEP:-0}" = 1 ] || rm -rf --one-file-system "$root"
}
trap cleanup EXIT

size() { du -sxm "$root" | cut -f 1; }
packages() { chroot "$root" dpkg-query -W -f='${Status}\n' | grep -c 'ok installed'; }

echo "building a minimal $release ($suite) in $root"
rm -rf "$root"
# The release's main archive alone, from this machine's Debian archive: a
# release's security archive may lag behind the indexes that name its files.
archive=$(apt-get indextargets --format '$(REPO_URI)' 'Identifier: Packages' | grep -m 1 '/debian/$' || true)
mmdebstrap --quiet --variant=minbase --include=git,ca-certificates "$suite" "$root" \
	${archive:+"deb ${archive%/} $suite main"}
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The certificate authorities this machine adds to Debian's own, as a
# network that inspects TLS makes its machines carry: the test command
# fetches from npm's registry over HTTPS.
if compgen -G "/usr/local/share/ca-certificates/*.crt" > /dev/null; then
	cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
	chroot "$root" update-ca-certificates > /dev/null
fi
for m in proc sys dev dev/pts; do
	mount --bind "/$m" "$root/$m"
	mounts+=("$root/$m")
done
git clone --quiet "$source" "$root/root/levelcap"
cp "$source/fuzz/seeds/book.djvu" "$root/root/levelcap/book.djvu"
echo "fresh system: $(size) MiB, $(packages) packages"

# step NAME COMMAND: runs COMMAND at the top of the clone in the fresh
# system, as root, with nothing on its standard input, stopping at the first
# command that fails, as a newcomer would.
step() {
	local started=$SECONDS status=0
	chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
		LANG=C.UTF-8 bash -ec "cd /root/levelcap; $2" < /dev/null > "$logs/$1.log" 2>&1 || status=$?
	local seconds=$((SECONDS - started))
	printf '%s: status %d in %d min %02d s; the system now %s MiB, %s packages\n' "$1" "$status" \
		$((seconds / 60)) $((seconds % 60)) "$(size)" "$(packages)"
	tail -n 3 "$logs/$1.log" | sed 's/^/    /'
	return "$status"
}

echo "the commands' output goes to $logs"
failed=0
step debian-route "$debian_command" || failed=1
step build-and-run "$build_command" || failed=1
if ! step test "$test_command"; then
	failed=1
	sed -n '/^The following tests FAILED:/,/^Errors while running CTest/p' "$logs/test.log"
fi
# The tests each build ran, from CTest's summary line for it ("100% tests
# passed, 0 tests failed out of 137"), which the test command repeats at its
# end under the build's folder: a build that ran none is a failure, however
# the command ended.
summaries=$(awk '/^build\/[a-z]+:$/ { getline; print }' "$logs/test.log" | grep -E "tests failed out of [0-9]+$" || true)
counts=$(sed -E "s/.* out of ([0-9]+)$/\1/" <<< "$summaries")
printf "the test command ran %s tests (%s builds: %s)\n" "$(awk "{ n += \$1 } END { print n + 0 }" <<< "$counts")" \
	"$(grep -c . <<< "$summaries")" "$(tr "\n" " " <<< "$counts")"
[ "$(grep -c . <<< "$summaries")" -ge 2 ] && ! grep -qx 0 <<< "$counts" || failed=1
exit "$failed"
