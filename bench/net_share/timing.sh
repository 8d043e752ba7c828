# Sourced by bench/net_share.sh: cold runs of a command on a fresh mount
# (net_share/clients.sh), timed, with their requests (net_share/requests.sh)
# and the share's file checked against a local run; their median; and the
# round trip as a client meets it.

median() { sort -n | awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); printf "%.3f", NR % 2 ? v[m] : (v[m] + v[m + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# timed CLIENT PREPARE COMMAND: one cold run of COMMAND (a shell command,
# run in the share's folder) on a fresh mount, after PREPARE (run outside,
# untimed); prints its wall time. The requests stay in $work/requests. When
# $expected names a file, the share's lower.djvu must then equal it.
expected=
timed() {
	local client=$1 prepare=$2 command=$3 started ended status=0
	eval "$prepare"
	mount_client "$client"
	echo "== $client, $rtt ms: $command" >> "$log"
	started=$EPOCHREALTIME
	(cd "$(share_root "$client")" && eval "$command") > /dev/null 2>> "$log" || status=$?
	ended=$EPOCHREALTIME
	: > "$work/uploaded"
	[ "$client" != rclone ] || rclone_uploaded "$started" > "$work/uploaded"
	unmount_client
	requests "$client" > "$work/requests"
	cat "$work/requests" >> "$log"
	if [ -s "$work/uploaded" ]; then
		echo "written back $(cat "$work/uploaded") s after the start" >> "$log"
		cat "$work/uploaded" >> "$work/uploads"
	fi
	if [ "$status" != 0 ]; then
		echo "net_share: failed with status $status on $client at $rtt ms: $command (see $log)" >&2
		tail -5 "$log" >&2
		exit 1
	fi
	if [ -n "$expected" ] && ! cmp -s "$served/lower.djvu" "$expected"; then
		echo "net_share: on $client at $rtt ms, $command left lower.djvu other than a local run does" >&2
		exit 1
	fi
	awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.3f\n", b - a }'
}

# measure CLIENT PREPARE COMMAND: the median of $runs cold runs.
measure() {
	local i
	: > "$work/uploads"
	for ((i = 0; i < runs; i++)); do timed "$@"; done | median
}

# round_trip CLIENT: the mean time of a stat of a name the client has not
# seen, over 200 names, one after another, in ms.
round_trip() {
	local started ended root
	mount_client "$1"
	root=$(share_root "$1")
	ls "$root" > /dev/null
	started=$EPOCHREALTIME
	(cd "$root/rtt" && stat {0..199}) > /dev/null
	ended=$EPOCHREALTIME
	unmount_client
	awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.2f", (b - a) * 1000 / 200 }'
}
