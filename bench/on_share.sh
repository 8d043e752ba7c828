#!/bin/bash
# Runs one command on a fresh emulated share (bench/slow_share.c) of a
# folder: mounts the folder anew, so that the client's cache starts cold,
# runs the command inside the mounted folder, then unmounts and reports the
# command's wall time and what reached the share.
#
# usage: on_share.sh [OPTION...] BACKING COMMAND [ARG...]
#
#   --latency=MS        each request's round trip (default 1; fractions
#                       allowed, 0.2)
#   --bandwidth=MBPS    the link all requests share (default 110 MB/s)
#   --readahead=KIB     the client's readahead (default 128)
#   --write-back        the client caches writes until close (an SMB lease,
#                       NFS without sync); by default each write is a
#                       request the writing call waits for
#   --remote-locks      flock is a request to the share, as on NFS
#   --readdirplus       listings carry attributes: no lookup per name
#   --option=O          any other slow_share -o option (max_background=N,
#                       congestion=N, threads=N, attr_timeout=S)
#   --report=FILE       also write the figures there, as "key value"
#                       lines (seconds, then slow_share's counters)
#
# The command's output and error pass through; the report goes to standard
# error, and the exit status is the command's. It needs root and /dev/fuse
# (and pkg-config and libfuse3-dev, to build slow_share on first use, in
# build/slow_share of the clone that holds this script, or SLOW_SHARE=PATH).
set -eu
here=$(cd "$(dirname "$0")" && pwd)

latency=1
options=()
report=
while [ $# -gt 0 ]; do
	case $1 in
	--latency=*) latency=${1#*=} ;;
	--bandwidth=*) options+=("bandwidth=${1#*=}") ;;
	--readahead=*) options+=("readahead=${1#*=}") ;;
	--write-back) options+=(writeback) ;;
	--remote-locks) options+=(remote_locks) ;;
	--readdirplus) options+=(readdirplus) ;;
	--option=*) options+=("${1#*=}") ;;
	--report=*) report=${1#*=} ;;
	--) shift; break ;;
	-*) echo "on_share: unknown option $1" >&2; exit 2 ;;
	*) break ;;
	esac
	shift
done
if [ $# -lt 2 ]; then
	sed -n '2,/^set -eu/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
	exit 2
fi
backing=$(realpath "$1")
shift
[ -d "$backing" ] || { echo "on_share: $backing is not a folder" >&2; exit 2; }

# The emulator, built once and again whenever its source changes.
share=${SLOW_SHARE:-}
if [ -z "$share" ]; then
	share=$here/../build/slow_share/slow_share
	if [ ! -x "$share" ] || [ "$here/slow_share.c" -nt "$share" ]; then
		mkdir -p "$(dirname "$share")"
		# shellcheck disable=SC2046
		gcc -O2 -std=c11 -Wall -Wextra -Wpedantic -Werror -o "$share.new" "$here/slow_share.c" \
			$(pkg-config --cflags --libs fuse3) -lpthread
		mv "$share.new" "$share"
	fi
fi

scratch=$(mktemp -d)
mounted=$scratch/share
mkdir "$mounted"
pid=
cleanup() {
	if [ -n "$pid" ] && kill -0 "$pid" 2> /dev/null; then
		umount "$mounted" 2> /dev/null || umount -l "$mounted" 2> /dev/null || true
		wait "$pid" 2> /dev/null || true
	fi
	rm -rf "$scratch"
}
trap cleanup EXIT

options+=("latency=$latency" "stats=$scratch/stats" "ready=$scratch/ready")
"$share" -o "$(IFS=,; echo "${options[*]}")" "$backing" "$mounted" &
pid=$!
for ((i = 0; i < 1000; i++)); do
	[ ! -e "$scratch/ready" ] || break
	kill -0 "$pid" 2> /dev/null || { wait "$pid" || true; pid=; echo "on_share: slow_share did not start" >&2; exit 2; }
	sleep 0.01
done
[ -e "$scratch/ready" ] || { echo "on_share: the share was not ready in 10 s" >&2; exit 2; }

status=0
started=$EPOCHREALTIME
(cd "$mounted" && exec "$@") || status=$?
ended=$EPOCHREALTIME

# Unmounting ends the daemon, which then writes its counters. A process
# still inside the share (a server the command started) is detached.
umount "$mounted" 2> /dev/null || umount -l "$mounted"
wait "$pid" || { pid=; echo "on_share: slow_share failed" >&2; exit 2; }
pid=

seconds=$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.3f", b - a }')
{
	echo "seconds $seconds"
	cat "$scratch/stats"
} > "$scratch/report"
[ -z "$report" ] || cp "$scratch/report" "$report"

# The figures in a few lines: the requests that came, by kind, and the
# sizes of the reads and writes.
awk '
function size(b) { return b == "other" ? "other sizes" : b >= 1048576 ? b / 1048576 " MiB" : b >= 1024 ? b / 1024 " KiB" : b " B" }
function mb(b) { return sprintf("%.1f MB", b / 1e6) }
$1 == "seconds" { seconds = $2; next }
$1 == "requests" { total = $2; next }
$1 == "bytes_read" { read = $2; next }
$1 == "bytes_written" { written = $2; next }
$1 == "most_in_flight" { most = $2; next }
$1 == "read_size" { reads = reads (reads ? ", " : "") size($2) " x" $3; next }
$1 == "write_size" { writes = writes (writes ? ", " : "") size($2) " x" $3; next }
$2 > 0 && $1 != "forget" { kinds = kinds (kinds ? ", " : "") $1 " " $2 }
END {
	printf "on_share: %s s; %d requests (%s), at most %d in flight\n", seconds, total, kinds, most
	printf "on_share: read %s in requests of %s\n", mb(read), reads ? reads : "none"
	if (written) printf "on_share: wrote %s in requests of %s\n", mb(written), writes
}' "$scratch/report" >&2
exit "$status"
