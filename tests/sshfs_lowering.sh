#!/bin/bash
# The tool on a real network client: a folder mounted with sshfs (Debian's,
# default options) from an OpenSSH server of the test's own on 127.0.0.1,
# reached through bench/delay_link.c at a round trip of 1 ms, so that the
# tool takes the file for slow and reads ahead as it does on a share. A book
# of 120 pages made by DjVuLibre's encoders, whole and cut short inside a
# page, is lowered, walked only (--version=65535) and lowered to 23 on a
# fresh mount each time, by the tool and by its variant that takes every
# file for slow; every run's standard output, standard error, exit status
# and the file's bytes must be those of the same run on a local copy.
#
# usage: sshfs_lowering.sh LEVELCAP LEVELCAP_EVERY_FILE_SLOW
# 77 (skipped) without /dev/fuse or when not run by root (sshd and the
# mount).
set -eu

fail() { echo "FAIL: $*" >&2; exit 1; }

if [ ! -e /dev/fuse ]; then
	echo "skipped: no /dev/fuse, which sshfs needs"
	exit 77
fi
if [ "$(id -u)" != 0 ]; then
	echo "skipped: the test's OpenSSH server and mount need root"
	exit 77
fi
for program in sshfs /usr/sbin/sshd /usr/lib/openssh/sftp-server cjb2 c44 djvm fusermount3 cc; do
	command -v "$program" > /dev/null || fail "$program is missing: install sshfs, fuse3, openssh-server, djvulibre-bin and gcc"
done
levelcap=$(realpath "$1")
every_file_slow=$(realpath "$2")
link_source=$(realpath "$(dirname "$0")/../bench/delay_link.c")
source "$(dirname "$0")/own_sshd.sh"

work=$(mktemp -d)
sshd_pid=
link_pid=
sshfs_pid=
cleanup() {
	if [ -n "$sshfs_pid" ]; then
		fusermount3 -u "$work/mnt" 2> /dev/null || fusermount3 -uz "$work/mnt" 2> /dev/null || true
		wait "$sshfs_pid" 2> /dev/null || true
	fi
	[ -z "$link_pid" ] || kill "$link_pid" 2> /dev/null || true
	[ -z "$sshd_pid" ] || kill "$sshd_pid" 2> /dev/null || true
	# Only once nothing is mounted there: the served folder is removed, not
	# the server's copy through the mount.
	mountpoint -q "$work/mnt" || rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
mkdir served local mnt ssh

# The book: 120 pages of three kinds (a bitonal mask from cjb2, a colour
# photo from c44 of 10 kB, the two again), bundled by djvm; and a copy cut
# short two thirds of the way in, inside a page.
awk 'BEGIN {
	print "P1"; print 256, 192
	for (y = 0; y < 192; y++) {
		line = ""
		for (x = 0; x < 256; x++) line = line ((int(x / 16) + int(y / 16)) % 2 == 0 || x == y ? "1 " : "0 ")
		print line
	}
}' > page.pbm
awk 'BEGIN {
	print "P3"; print 160, 120; print 255
	for (y = 0; y < 120; y++)
		for (x = 0; x < 160; x++) print (x * 7 + y) % 256, (y * 13) % 256, (x * y) % 256
}' > photo.ppm
cjb2 page.pbm bitonal.djvu
c44 photo.ppm photo.djvu
pages=()
for ((i = 0; i < 60; i++)); do pages+=(bitonal.djvu photo.djvu); done
djvm -c book.djvu "${pages[@]}"
size=$(stat -c %s book.djvu)
head -c $((size * 2 / 3)) book.djvu > cut.djvu
[ "$(grep -c 'converting version 24 to 22' < <(cp book.djvu probe.djvu && "$levelcap" probe.djvu))" = 120 ] ||
	fail "the book does not hold 120 pages at version 24"

# The server, on a free port, with a key login for root; the link in front
# of it delays each direction by 0.5 ms.
ssh-keygen -q -t ed25519 -N '' -f ssh/host_key
ssh-keygen -q -t ed25519 -N '' -f ssh/id
cp ssh/id.pub ssh/authorized_keys
[ -d /run/sshd ] || mkdir -m 755 /run/sshd
start_sshd_on_free_port "$work/ssh" 'Subsystem sftp /usr/lib/openssh/sftp-server' 2> sshd.err ||
	fail "$(cat sshd.err)"
port=$sshd_port
cc -O2 -o delay_link "$link_source" -lpthread
coproc LINK { exec ./delay_link 0.5 "$port"; }
link_pid=$LINK_PID
read -r link_port <&"${LINK[0]}"
ssh_client_config "$work/ssh" "$link_port" share root

mount_share() {
	sshfs -F "$work/ssh/config" -f "share:$work/served" "$work/mnt" 2> sshfs.log &
	sshfs_pid=$!
	for ((i = 0; i < 100; i++)); do
		! mountpoint -q mnt || return 0
		kill -0 "$sshfs_pid" 2> /dev/null || break
		sleep 0.1
	done
	fail "sshfs did not mount: $(cat sshfs.log)"
}
unmount_share() {
	fusermount3 -u mnt
	wait "$sshfs_pid" || fail "sshfs failed: $(cat sshfs.log)"
	sshfs_pid=
}

# compare TOOL FILE ARGS...: FILE (book or cut) run through TOOL with ARGS
# on a local copy and on a copy on a fresh mount, by the same relative name;
# the outputs, the statuses and the files must be the same. The local run's
# status and line count are left in $result for the caller's check.
compare() {
	local tool=$1 file=$2 local_status=0 share_status=0
	shift 2
	cp "$file.djvu" local/work.djvu
	cp "$file.djvu" served/work.djvu
	(cd local && "$tool" "$@" work.djvu > ../local.out 2> ../local.err) || local_status=$?
	mount_share
	(cd mnt && "$tool" "$@" work.djvu > ../share.out 2> ../share.err) || share_status=$?
	unmount_share
	local what="$(basename "$tool") $* on the $file"
	[ "$share_status" = "$local_status" ] || fail "$what: status $share_status on sshfs, $local_status locally"
	cmp -s share.out local.out || fail "$what: standard output differs: $(diff local.out share.out | head)"
	cmp -s share.err local.err || fail "$what: standard error differs: $(diff local.err share.err | head)"
	cmp -s served/work.djvu local/work.djvu || fail "$what: the file differs: $(cmp served/work.djvu local/work.djvu 2>&1)"
	result="$local_status $(wc -l < local.out)"
}

for tool in "$levelcap" "$every_file_slow"; do
	name=$(basename "$tool")
	# The whole book: lowered to 22, walked only, lowered to 23.
	compare "$tool" book
	[ "$result" = "0 120" ] || fail "$name: the book's local run: status and lines $result"
	compare "$tool" book --version=65535
	[ "$result" = "0 0" ] || fail "$name: the walk only: status and lines $result"
	compare "$tool" book --version=23
	[ "$result" = "0 120" ] || fail "$name: --version=23: status and lines $result"
	# The cut book: the pages before the cut lowered, then the report.
	compare "$tool" cut
	[ "${result% *}" != 0 ] && [ "${result#* }" -gt 0 ] && [ "${result#* }" -lt 120 ] ||
		fail "$name: the cut book's local run: status and lines $result"
	echo "ok: $name on sshfs: the book lowered, walked, lowered to 23, and the cut book, as on a local disk"
done
