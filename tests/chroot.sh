# Sourced by the scripts that build and test levelcap in a minimal Debian of
# a given release, made with mmdebstrap (tests/other_debian.sh,
# tests/clean_package_build.sh): the system, this tree in its /root, and one
# command at a time run there as root, timed, its output kept in a log.
# Needs root, mmdebstrap and the package archive.
#
# make_chroot SUITE [PACKAGE,...]: sets root (removed at exit unless KEEP=1)
# and logs, and copies the files of this tree into $root/root/levelcap.
[ "$(id -u)" = 0 ] || { echo "$0: run it as root: it builds and enters a chroot" >&2; exit 2; }
command -v mmdebstrap > /dev/null ||
	{ echo "$0: needs mmdebstrap (apt-get install --no-install-recommends mmdebstrap)" >&2; exit 2; }
source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mounts=()
root=
cleanup() {
	for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2> /dev/null || true; done
	[ -z "$root" ] || [ "${KEEP:-0}" = 1 ] || rm -rf --one-file-system "$root"
}
trap cleanup EXIT

make_chroot() {
	root=$(mktemp -d "/var/tmp/levelcap-$1.XXXXXX")
	logs=$(mktemp -d "/var/tmp/levelcap-$1-logs.XXXXXX")
	echo "building a minimal Debian $1 in $root; the commands' output goes to $logs"
	# The release's main archive alone, from this machine's Debian archive:
	# a release's security archive may lag behind the indexes that name its
	# files.
	local archive
	archive=$(apt-get indextargets --format '$(REPO_URI)' 'Identifier: Packages' | grep -m 1 '/debian/$' || true)
	mmdebstrap --quiet --variant=minbase --include="ca-certificates${2:+,$2}" "$1" "$root" \
		${archive:+"deb ${archive%/} $1 main"} > "$logs/mmdebstrap.log" 2>&1 ||
		{ tail -n 20 "$logs/mmdebstrap.log" >&2; exit 1; }
	cp /etc/resolv.conf "$root/etc/resolv.conf"
	local m
	for m in proc sys dev dev/pts; do
		mount --bind "/$m" "$root/$m"
		mounts+=("$root/$m")
	done
	bash "$source/packaging/export_tree.sh" "$source" "$root/root/levelcap"
}

# step NAME COMMAND: runs COMMAND at the top of the tree in the chroot, with
# nothing on its standard input, and says how it ended and how long it took.
step() {
	local started=$SECONDS status=0
	chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
		LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive bash -c "cd /root/levelcap && $2" < /dev/null > "$logs/$1.log" 2>&1 ||
		status=$?
	local seconds=$((SECONDS - started))
	printf '%s: status %d in %d min %02d s\n' "$1" "$status" $((seconds / 60)) $((seconds % 60))
	tail -n "${TAIL:-3}" "$logs/$1.log" | sed 's/^/    /'
	return "$status"
}
