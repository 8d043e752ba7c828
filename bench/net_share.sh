#!/bin/bash
# The tool on real network file system clients: servers started here on
# 127.0.0.1, reached through a link of this benchmark's own
# (bench/delay_link.c) that delays each direction by half the round trip
# and carries 110 MB/s, and a fresh, cold mount for every timed run.
#
#   sshfs   Debian's sshfs with its default options, over a real OpenSSH
#           server (sshd of its own, on a free port, key login as root;
#           OpenSSH's sftp-server as its sftp subsystem), the link between
#           ssh and sshd: the path a user's sshfs takes, encryption included.
#   rclone  Samba's smbd on a free port (a private smb.conf, one guest
#           share), reached by rclone's mount of its smb backend (FUSE) with
#           --vfs-cache-mode writes, the least that lets a program open a
#           file for reading and writing; the link listens on 127.0.0.2:445,
#           the port SMB clients know.
#   smbnetfs  the same server, reached by smbnetfs (FUSE, libsmbclient).
#
# For every round trip it measures the round trip itself (stat of 200
# names not yet seen, one after another), then, on the book and the wide
# book of bench/make_corpus.sh, medians of RUNS cold runs of:
#
#   cat FILE > /dev/null
#   each LEVELCAP given, walking only (--version=65535)
#   each LEVELCAP given, lowering every page to 22 (a fresh copy of the file
#     each run, compared byte for byte with the same tool's run on a local
#     copy afterwards)
#   djvudump FILE
#
# and the requests of the last run of each: reads and writes (with their
# sizes), the other requests, and the most in flight at once (sshfs: from
# sshfs -o sshfs_debug, which logs each request sent and each reply; SMB:
# the reads from smbd's log, the rest from its profile counters, where the
# requests in flight cannot be seen). rclone writes a file back whole some
# seconds after it is closed: for its runs the time until it has (the
# server's file then checked) is given too.
#
# usage: bash bench/net_share.sh [OPTION...] [NAME=]LEVELCAP...
#
#   --clients="sshfs rclone smbnetfs"  the clients (default sshfs)
#   --rtt="1 5 20"         round trips in ms
#   --runs=3               cold runs a median is taken of
#   --wide-below=20        the wide book only at round trips below this (ms)
#   --lower=RTTS           round trips at which lowering is measured
#                          (default: all of --rtt)
#   --lower-files="book wide"   the files lowered
#   --wine=EXE             also levelcap.exe under Wine: the book walked on
#                          the sshfs mount at --wine-rtt (default 5), less
#                          Wine's start (a warm run on a tiny local file)
#   --writes               also the write patterns (bench/write_pattern.c)
#                          on the sshfs mount at --writes-rtt (default 5)
#   --many                 also the 10,000 one-page files walked on the
#                          sshfs mount at each of --many-rtt (default
#                          "1 5") by the first LEVELCAP, once each: by one
#                          run over all names, by the README's recipes and
#                          by recipes that keep many runs in flight, beside
#                          cat of all the files
#   --only="wine writes"   run only these sections (table, wine, writes,
#                          many)
#   --documents=FOLDER     the documents (default build/bench/documents in
#                          this clone, shared with bench/run.sh; made by
#                          bench/make_corpus.sh when missing or out of date)
#   --results=FILE         the figures (default FOLDER/net_results.md;
#                          every run's log in FILE.log)
#
# NAME labels a tool in the tables (default: its path); --lower=none
# measures no lowering. It needs root and /dev/fuse, and installs what it
# needs from Debian (sshfs, openssh-server, samba, rclone, smbnetfs, wine,
# GNU parallel, DjVuLibre's tools, minidjvu). The figures go to standard
# output too. It is not part of the tests.
set -eu -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
source "$top/tests/own_sshd.sh"

clients=sshfs
rtts="1 5 20"
runs=3
wide_below=20
lower_rtts=
lower_files="book wide"
wine_exe=
wine_rtt=5
writes_rtt=5
many_rtts="1 5"
sections="table"
only=
documents=$top/build/bench/documents
results=
while [ $# -gt 0 ]; do
	case $1 in
	--clients=*) clients=${1#*=} ;;
	--rtt=*) rtts=${1#*=} ;;
	--runs=*) runs=${1#*=} ;;
	--wide-below=*) wide_below=${1#*=} ;;
	--lower=*) lower_rtts=${1#*=} ;;
	--lower-files=*) lower_files=${1#*=} ;;
	--wine=*) wine_exe=$(realpath "${1#*=}"); sections+=" wine" ;;
	--wine-rtt=*) wine_rtt=${1#*=} ;;
	--writes) sections+=" writes" ;;
	--writes-rtt=*) writes_rtt=${1#*=} ;;
	--many) sections+=" many" ;;
	--many-rtt=*) many_rtts=${1#*=} ;;
	--only=*) only=${1#*=} ;;
	--documents=*) documents=$(realpath -m "${1#*=}") ;;
	--results=*) results=$(realpath -m "${1#*=}") ;;
	-*) echo "net_share: unknown option $1" >&2; exit 2 ;;
	*) break ;;
	esac
	shift
done
[ -n "$only" ] && sections=$only
lower_rtts=${lower_rtts:-$rtts}
sections=" $sections "
if [ $# -eq 0 ] && [[ $sections == *" table "* || $sections == *" writes "* || $sections == *" many "* ]]; then
	sed -n '2,/^set -eu/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
	exit 2
fi
names=()
tools=()
for arg in "$@"; do
	if [[ $arg == *=* ]]; then
		names+=("${arg%%=*}")
		tools+=("$(realpath "${arg#*=}")")
	else
		names+=("$arg")
		tools+=("$(realpath "$arg")")
	fi
	[ -x "${tools[-1]}" ] || { echo "net_share: ${tools[-1]} is not a program" >&2; exit 2; }
done
[ "$(id -u)" = 0 ] || { echo "net_share: needs root (mounts, smbd)" >&2; exit 2; }
[ -e /dev/fuse ] || { echo "net_share: no /dev/fuse" >&2; exit 2; }

packages=(gcc g++ fuse3 sshfs openssh-server openssh-client djvulibre-bin minidjvu)
[[ " $clients " != *" rclone "* && " $clients " != *" smbnetfs "* ]] || packages+=(samba)
[[ " $clients " != *" rclone "* ]] || packages+=(rclone)
[[ " $clients " != *" smbnetfs "* ]] || packages+=(smbnetfs)
[ -z "$wine_exe" ] || packages+=(wine wine64)
[[ $sections != *" many "* ]] || packages+=(parallel)
bash "$top/tests/install_missing.sh" "${packages[@]}"

# The link, the write patterns and the documents.
build=$top/build/net
mkdir -p "$build"
for program in delay_link write_pattern; do
	if [ ! -x "$build/$program" ] || [ "$here/$program.c" -nt "$build/$program" ]; then
		gcc -O2 -std=c11 -Wall -Wextra -Wpedantic -Werror -o "$build/$program" "$here/$program.c" -lpthread
	fi
done
bash "$here/make_corpus.sh" "$documents"

results=${results:-$documents/net_results.md}
log=$results.log
: > "$results"
: > "$log"
say() { echo "$*" | tee -a "$results"; }

work=$(mktemp -d /tmp/net_share.XXXXXX)
served=$work/served
mounted=$work/mnt
mkdir -p "$served/rtt" "$mounted" "$work/lowered"
server_pids=()
client_pid=
link_pid=
cleanup() {
	# A run that failed may have left its mount (made in a subshell).
	if mountpoint -q "$mounted"; then
		fusermount3 -u "$mounted" 2> /dev/null || fusermount3 -uz "$mounted" 2> /dev/null || true
	fi
	[ -z "$client_pid" ] || wait "$client_pid" 2> /dev/null || true
	[ -z "$link_pid" ] || kill "$link_pid" 2> /dev/null || true
	# The servers are waited for: smbd's processes write in the scratch
	# folder until they end.
	for pid in "${server_pids[@]}"; do kill "$pid" 2> /dev/null || true; done
	for pid in "${server_pids[@]}"; do wait "$pid" 2> /dev/null || true; done
	[ -z "$wine_exe" ] || WINEPREFIX=${WINEPREFIX:-$build/wine} wineserver -k 2> /dev/null || true
	[ -n "${KEEP_WORK:-}" ] || mountpoint -q "$mounted" || rm -rf "$work"
}
trap cleanup EXIT

cp "$documents/book.djvu" "$served/book.djvu"
cp "$documents/book10.djvu" "$served/wide.djvu"
[[ $sections != *" many "* ]] || cp -r "$documents/pages" "$served/pages"
for ((i = 0; i < 200; i++)); do : > "$served/rtt/$i"; done
# Each tool's lowering on a local copy: what the share must end with.
for ((t = 0; t < ${#tools[@]}; t++)); do
	for file in book wide; do
		cp "$served/$file.djvu" "$work/lowered/$t-$file.djvu"
		"${tools[t]}" "$work/lowered/$t-$file.djvu" > /dev/null
	done
done

# ---- the servers -------------------------------------------------------

# sshd on a free port: the port in $sshd_port.
start_sshd() {
	local ssh=$work/ssh
	mkdir -p "$ssh"
	[ -d /run/sshd ] || mkdir -m 755 /run/sshd
	[ -e "$ssh/host_key" ] || ssh-keygen -q -t ed25519 -N '' -f "$ssh/host_key"
	[ -e "$ssh/id" ] || ssh-keygen -q -t ed25519 -N '' -f "$ssh/id"
	cp "$ssh/id.pub" "$ssh/authorized_keys"
	# sftp-server's log at DEBUG has a line for every request it answers:
	# the reads' and writes' offsets and sizes.
	start_sshd_on_free_port "$ssh" "Subsystem sftp /usr/lib/openssh/sftp-server -e -l DEBUG 2>> $work/sftp.log" ||
		exit 1
	server_pids+=("$sshd_pid")
}

# smbd on a free port, one share of $served for guests: the port in
# $smbd_port. Its log (level 3) names every read and write it serves.
start_smbd() {
	local smb=$work/smb attempt i
	mkdir -p "$smb"/{lock,state,cache,private,pid,ncalrpc}
	for ((attempt = 0; attempt < 20; attempt++)); do
		smbd_port=$((20000 + RANDOM % 40000))
		cat > "$smb/smb.conf" <<-EOF
			[global]
			smb ports = $smbd_port
			interfaces = 127.0.0.1
			bind interfaces only = yes
			lock directory = $smb/lock
			state directory = $smb/state
			cache directory = $smb/cache
			private dir = $smb/private
			pid directory = $smb/pid
			ncalrpc dir = $smb/ncalrpc
			log file = $work/smbd.log
			max log size = 0
			log level = 0 smb2:3
			smbd profiling level = count
			map to guest = Bad User
			server role = standalone server
			disable spoolss = yes
			load printers = no
			[share]
			path = $served
			read only = no
			guest ok = yes
			force user = root
		EOF
		# In a process group of its own: at its end smbd signals its whole
		# group, which must not hold this script.
		smbd -F -s "$smb/smb.conf" > "$smb/smbd.out" 2>&1 &
		server_pids+=($!)
		for ((i = 0; i < 50; i++)); do
			if ss -ltn "sport = :$smbd_port" | grep -q LISTEN; then return; fi
			kill -0 "${server_pids[-1]}" 2> /dev/null || break
			sleep 0.1
		done
		kill "${server_pids[-1]}" 2> /dev/null || true
		unset 'server_pids[-1]'
	done
	echo "net_share: smbd did not start: $(tail -5 "$smb/smbd.out" "$work/smbd.log")" >&2
	exit 1
}

# start_link RTT TARGET_PORT [LINK_OPTION...]: the delaying link, its port
# in $link_port.
start_link() {
	[ -z "$link_pid" ] || { kill "$link_pid"; wait "$link_pid" 2> /dev/null || true; }
	local delay rtt=$1 target=$2
	shift 2
	delay=$(awk -v r="$rtt" 'BEGIN { print r / 2 }')
	coproc LINK { exec "$build/delay_link" "$@" "$delay" "$target"; }
	link_pid=$LINK_PID
	read -r link_port <&"${LINK[0]}"
}

# ---- the clients -------------------------------------------------------

# mount_client CLIENT: a fresh mount of $served at $mounted, through the
# link; the client's request log starts empty.
mount_client() {
	local i
	: > "$work/sftp.log"
	: > "$work/smbd.log"
	[ -z "${smbd_port:-}" ] || smbstatus -P -s "$work/smb/smb.conf" > "$work/profile.before" 2> /dev/null
	case $1 in
	sshfs)
		ssh_client_config "$work/ssh" "$link_port" bench root
		sshfs -F "$work/ssh/config" -f -o sshfs_debug "bench:$served" "$mounted" 2> "$work/client.log" &
		client_pid=$!
		;;
	rclone)
		# A cache of its own, empty: cold.
		rm -rf "$work/rclone-cache"
		: > "$work/rclone.conf"
		: > "$work/client.log"
		RCLONE_CONFIG_NAS_TYPE=smb RCLONE_CONFIG_NAS_HOST=127.0.0.2 RCLONE_CONFIG_NAS_USER=guest \
			rclone mount nas:share "$mounted" --config "$work/rclone.conf" --vfs-cache-mode writes \
			--cache-dir "$work/rclone-cache" -v --log-file "$work/client.log" &
		client_pid=$!
		;;
	smbnetfs)
		# libsmbclient and smbnetfs read their settings in ~/.smb, which
		# must be private.
		mkdir -p "$work/smbnetfs/.smb"
		printf '[global]\nclient min protocol = SMB2\n' > "$work/smbnetfs/.smb/smb.conf"
		cat > "$work/smbnetfs/.smb/smbnetfs.conf" <<-EOF
			smb_query_browsers false
			show_hidden_hosts true
			auth "guest" ""
			host 127.0.0.2 visible=true
		EOF
		chmod 600 "$work/smbnetfs/.smb/"*
		HOME=$work/smbnetfs smbnetfs "$mounted" -f 2> "$work/client.log" &
		client_pid=$!
		;;
	esac
	for ((i = 0; i < 100; i++)); do
		if mountpoint -q "$mounted"; then return; fi
		kill -0 "$client_pid" 2> /dev/null || break
		sleep 0.1
	done
	echo "net_share: $1 did not mount: $(tail -5 "$work/client.log")" >&2
	exit 1
}

unmount_client() {
	fusermount3 -u "$mounted" 2> /dev/null || { sleep 0.5; fusermount3 -u "$mounted"; }
	wait "$client_pid" 2> /dev/null || true
	client_pid=
	[ -z "${smbd_port:-}" ] || smbstatus -P -s "$work/smb/smb.conf" > "$work/profile.after" 2> /dev/null
}

# rclone_uploaded STARTED: waits (up to 60 s) until rclone has written back
# every file it queued for upload, and at least one when $expected names
# what the share's file must become (rclone may queue a file some time
# after its close, once it has fetched the parts it had not read), and
# prints the seconds since STARTED ($EPOCHREALTIME); nothing when it
# queued none.
rclone_uploaded() {
	local i queued done least=0
	[ -z "$expected" ] || least=1
	for ((i = 0; i < 1200; i++)); do
		queued=$(grep -c 'queuing for upload' "$work/client.log" || true)
		[ "$queued" != 0 ] || [ "$least" != 0 ] || return 0
		done=$(grep -c 'upload succeeded' "$work/client.log" || true)
		if [ "$done" -ge "$queued" ] && [ "$done" -ge "$least" ]; then
			awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f\n", b - a }'
			return
		fi
		sleep 0.05
	done
	echo "net_share: rclone did not write back in 60 s: $(tail -3 "$work/client.log")" >&2
	exit 1
}

# The folder of the share inside the mount.
share_root() {
	case $1 in
	sshfs) echo "$mounted" ;;
	rclone) echo "$mounted" ;;
	smbnetfs) echo "$mounted/127.0.0.2/share" ;;
	esac
}

# requests CLIENT: the requests of the last mount, in one line.
requests() {
	case $1 in
	sshfs)
		# sshfs_debug: "[id] TYPE" for each request sent, "  [id] REPLY
		# Nbytes (Tms)" for each reply; sftp-server's log: each write's size.
		{
			cat "$work/client.log"
			sed -n 's/^.*: write ".* len \([0-9]*\)\r*$/WRITTEN \1/p' "$work/sftp.log"
		} | awk "$sizes"'
		/^\[[0-9]+\] [A-Z_@.]+/ { kind[$2]++; total++; if (++flight > most) most = flight; next }
		/^  \[[0-9]+\] +[A-Z]+ +[0-9]+bytes/ {
			flight--
			if ($2 == "DATA") { n = $3; sub(/bytes/, "", n); r[n - 13]++ }
		}
		$1 == "WRITTEN" { w[$2]++ }
		END {
			out = total " requests: " kind["READ"] + 0 " reads" top(r, 3) ", " kind["WRITE"] + 0 " writes" top(w, 3)
			for (t in kind) if (t != "READ" && t != "WRITE") other = other ", " kind[t] " " t
			printf "%s%s; %d in flight at most\n", out, other, most
		}'
		;;
	rclone | smbnetfs)
		# smbd's log: each read's size; its profile counters, before and
		# after the mount: every request, the writes and their bytes.
		{
			sed -n 's/^.*smbd_smb2_read: .* length=\([0-9]*\) .*$/READ \1/p' "$work/smbd.log"
			sed -n 's/^\(smb2_[a-z_]*_count\): *\([0-9]*\)$/BEFORE \1 \2/p' "$work/profile.before"
			sed -n 's/^\(smb2_[a-z_]*_count\): *\([0-9]*\)$/AFTER \1 \2/p' "$work/profile.after"
			sed -n 's/^smb2_write_inbytes: *\([0-9]*\)$/BEFORE written \1/p' "$work/profile.before"
			sed -n 's/^smb2_write_inbytes: *\([0-9]*\)$/AFTER written \1/p' "$work/profile.after"
		} | awk "$sizes"'
		$1 == "READ" { reads++; r[$2]++ }
		$1 == "BEFORE" { before[$2] = $3 }
		$1 == "AFTER" { after[$2] = $3 }
		END {
			for (k in after) {
				n = after[k] - before[k]
				if (k == "written") { written = n; continue }
				total += n
				if (n > 0 && k != "smb2_read_count" && k != "smb2_write_count") {
					t = k; sub(/^smb2_/, "", t); sub(/_count$/, "", t)
					other = other ", " n " " t
				}
			}
			writes = after["smb2_write_count"] - before["smb2_write_count"]
			printf "%d requests: %d reads%s, %d writes", total, reads, top(r, 3), writes
			if (writes) printf " (%.1f MB)", written / 1e6
			printf "%s; in flight not seen\n", other
		}'
		;;
	esac
}
# top(COUNTS, N): " (c1 of s1, c2 of s2, ...)", the N commonest sizes.
sizes='
function size(b) { b += 0; return b >= 1048576 ? b / 1048576 " MiB" : b >= 1024 ? b / 1024 " KiB" : b " B" }
function top(a, n,   k, best, s, shown, all) {
	for (k in a) all++
	for (shown = 0; shown < n && shown < all; shown++) {
		best = ""
		for (k in a) if (!(k in used) && (best == "" || a[k] > a[best])) best = k
		used[best] = 1
		s = s (s ? ", " : "") a[best] " of " size(best)
	}
	for (k in used) delete used[k]
	if (all > n) s = s ", ..."
	return s ? " (" s ")" : ""
}'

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

start_server() {
	case $1 in
	sshfs) [ -n "${sshd_port:-}" ] || start_sshd; server_port=$sshd_port ;;
	rclone | smbnetfs) [ -n "${smbd_port:-}" ] || start_smbd; server_port=$smbd_port ;;
	esac
	# SMB clients know the port 445: the link listens there, on an address
	# of its own.
	link_options=()
	[ "$1" = sshfs ] || link_options=(-a 127.0.0.2 -p 445)
}

say "# levelcap on real network clients, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, $(uname -r)"
say ""
for ((t = 0; t < ${#tools[@]}; t++)); do say "- ${names[t]}: ${tools[t]}"; done
say "- book.djvu: $(stat -c %s "$served/book.djvu") bytes, 2,000 pages; wide: $(stat -c %s "$served/wide.djvu") bytes"
say "- link: bench/delay_link.c, each direction delayed by half the round trip, 110 MB/s"
say "- seconds: medians of $runs cold runs, each on a fresh mount; (x) the ratio to cat of the same file"

# ---- the table ---------------------------------------------------------

if [[ $sections == *" table "* ]]; then
	for client in $clients; do
		start_server "$client"
		header="| round trip | file | \`cat\` |"
		rule="|---|---|---|"
		for name in "${names[@]}"; do header+=" $name, walk |"; rule+="---|"; done
		for name in "${names[@]}"; do header+=" $name, lowering to 22 |"; rule+="---|"; done
		header+=" djvudump |"
		rule+="---|"
		rows=()
		counts=()
		for rtt in $rtts; do
			start_link "$rtt" "$server_port" "${link_options[@]}"
			measured=$(round_trip "$client")
			for file in book wide; do
				if [ "$file" = wide ] && awk -v r="$rtt" -v w="$wide_below" 'BEGIN { exit !(r >= w) }'; then
					continue
				fi
				cat_s=$(measure "$client" : "cat $file.djvu")
				counts+=("| $rtt | $file | \`cat\` | $(cat "$work/requests") |")
				row="| $rtt ms ($measured) | $file | $cat_s |"
				for ((t = 0; t < ${#tools[@]}; t++)); do
					s=$(measure "$client" : "$(printf '%q' "${tools[t]}") --version=65535 $file.djvu")
					counts+=("| $rtt | $file | ${names[t]}, walk | $(cat "$work/requests") |")
					row+=" $s ($(ratio "$s" "$cat_s")x) |"
				done
				for ((t = 0; t < ${#tools[@]}; t++)); do
					if [[ " $lower_rtts " != *" $rtt "* || " $lower_files " != *" $file "* ]]; then
						row+=" - |"
						continue
					fi
					rm -f "$served/lower.djvu"
					expected=$work/lowered/$t-$file.djvu
					s=$(measure "$client" "cp $(printf '%q' "$served/$file.djvu") $(printf '%q' "$served/lower.djvu")" \
						"$(printf '%q' "${tools[t]}") lower.djvu")
					expected=
					counts+=("| $rtt | $file | ${names[t]}, lowering | $(cat "$work/requests") |")
					rm -f "$served/lower.djvu"
					back=
					[ ! -s "$work/uploads" ] || back="; written back after $(median < "$work/uploads") s"
					row+=" $s ($(ratio "$s" "$cat_s")x)$back |"
				done
				s=$(measure "$client" : "djvudump $file.djvu")
				counts+=("| $rtt | $file | djvudump | $(cat "$work/requests") |")
				row+=" $s ($(ratio "$s" "$cat_s")x) |"
				rows+=("$row")
				echo "$row" >&2
			done
		done
		say ""
		say "## $client"
		say ""
		say "Round trip: as set, and (in brackets) as measured, the mean of a stat of 200 names not yet seen."
		say ""
		say "$header"
		say "$rule"
		for row in "${rows[@]}"; do say "$row"; done
		say ""
		say "Requests of the last run of each:"
		say ""
		say "| round trip | file | what | requests |"
		say "|---|---|---|---|"
		for row in "${counts[@]}"; do say "$row"; done
	done
fi

# ---- levelcap.exe under Wine -------------------------------------------

if [[ $sections == *" wine "* ]]; then
	rtt=$wine_rtt
	start_server sshfs
	start_link "$rtt" "$server_port" "${link_options[@]}"
	# A prefix of the benchmark's own (made by the first run, which takes
	# a while), its server kept running between the runs.
	export WINEPREFIX=${WINEPREFIX:-$build/wine} WINEDEBUG=-all
	cp "$documents/one.djvu" "$work/tiny.djvu"
	exe=$(printf '%q' "$wine_exe")
	if [ ! -d "$WINEPREFIX" ]; then
		wine "$wine_exe" --version=65535 "$work/tiny.djvu" > /dev/null
		wineserver -w
	fi
	wineserver -p
	wine "$wine_exe" --version=65535 "$work/tiny.djvu" > /dev/null
	starts=()
	walks=()
	for ((i = 0; i < runs; i++)); do
		started=$EPOCHREALTIME
		wine "$wine_exe" --version=65535 "$work/tiny.djvu" > /dev/null
		ended=$EPOCHREALTIME
		starts+=("$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.3f", b - a }')")
		walks+=("$(timed sshfs : "wine $exe --version=65535 book.djvu")")
	done
	start_s=$(printf '%s\n' "${starts[@]}" | median)
	walk_s=$(printf '%s\n' "${walks[@]}" | median)
	walk_requests=$(cat "$work/requests")
	cat_s=$(measure sshfs : "cat book.djvu")
	less=$(awk -v a="$walk_s" -v b="$start_s" 'BEGIN { printf "%.3f", a - b }')
	say ""
	say "## levelcap.exe under Wine on sshfs, $rtt ms"
	say ""
	say "| what | seconds |"
	say "|---|---|"
	say "| \`cat book.djvu\` | $cat_s |"
	say "| Wine's start (a warm run on a 10 kB local file) | $start_s |"
	say "| levelcap.exe, book, walk (--version=65535) | $walk_s |"
	say "| the walk less Wine's start | $less ($(ratio "$less" "$cat_s")x cat) |"
	say ""
	say "$wine_exe; requests of the last walk: $walk_requests"
	wineserver -k || true
fi

# ---- write patterns ----------------------------------------------------

if [[ $sections == *" writes "* ]]; then
	rtt=$writes_rtt
	start_server sshfs
	start_link "$rtt" "$server_port" "${link_options[@]}"
	# The places the tool writes: the bytes its local run changed, each the
	# first of a page's two version bytes.
	{ cmp -l "$served/book.djvu" "$work/lowered/0-book.djvu" || true; } | awk '{ print $1 - 1 }' > "$work/offsets"
	places=$(wc -l < "$work/offsets")
	pattern=$(printf '%q' "$build/write_pattern")
	prepare="cp $(printf '%q' "$served/book.djvu") $(printf '%q' "$served/lower.djvu")"
	say ""
	say "## Writes on sshfs, $rtt ms: the book's $places version fields, 2 bytes each"
	say ""
	say "| pattern | seconds | requests |"
	say "|---|---|---|"
	patterns=(
		"2-byte writes, no reads|"
		"each write after a 64-byte read there|-r"
		"writes from 4 threads side by side|-t 4"
		"writes from 16 threads side by side|-t 16"
		"the whole file read first (128 KiB reads), then the writes|-a"
		"the whole file read first, then writes from 16 threads|-a -t 16"
	)
	for entry in "${patterns[@]}"; do
		label=${entry%%|*}
		mode=${entry#*|}
		expected=$work/lowered/0-book.djvu
		s=$(measure sshfs "$prepare" "$pattern $mode lower.djvu $(printf '%q' "$work/lowered/0-book.djvu") $(printf '%q' "$work/offsets")")
		expected=
		say "| $label | $s | $(cat "$work/requests") |"
	done
fi

# ---- many files ---------------------------------------------------------

if [[ $sections == *" many "* ]]; then
	start_server sshfs
	tool=$(printf '%q' "${tools[0]}")
	# The README's recipes without --bar and --joblog, the files named by
	# find in the share's folder; each recipe's runs walk them with nothing
	# to lower. Debian's parallel prints no citation notice.
	find_files="find pages -name '*.djvu' -print0 | sort -z"
	recipes=(
		"\`xargs -0 cat\`|$find_files | xargs -0 cat"
		"one run at a time (\`xargs -0\`)|$find_files | xargs -0 $tool --version=65535"
		"README's \`parallel -0 -X\` (a run a core)|$find_files | parallel -0 -X $tool --version=65535"
		"\`parallel -0 -X -j 32 -n 100\`|$find_files | parallel -0 -X -j 32 -n 100 $tool --version=65535"
		"\`xargs -0 -P 32 -n 50\`|$find_files | xargs -0 -P 32 -n 50 $tool --version=65535"
	)
	header="| recipe |"
	rule="|---|"
	for rtt in $many_rtts; do header+=" $rtt ms | /cat | requests, $rtt ms |"; rule+="---|---|---|"; done
	rows=()
	for entry in "${recipes[@]}"; do rows+=("| ${entry%%|*} |"); done
	for rtt in $many_rtts; do
		start_link "$rtt" "$server_port" "${link_options[@]}"
		cat_s=
		for ((r = 0; r < ${#recipes[@]}; r++)); do
			s=$(timed sshfs : "${recipes[r]#*|}")
			[ -n "$cat_s" ] || cat_s=$s
			rows[r]+=" $s | $(ratio "$s" "$cat_s") | $(cat "$work/requests") |"
			echo "${rows[r]}" >&2
		done
	done
	say ""
	say "## Many files on sshfs: the 10,000 one-page files walked (--version=65535), one cold run each"
	say ""
	say "${names[0]}; /cat: the ratio to \`xargs -0 cat\` of all the files."
	say ""
	say "$header"
	say "$rule"
	for row in "${rows[@]}"; do say "$row"; done
fi

echo
echo "Figures in $results; every run's log in $log."
