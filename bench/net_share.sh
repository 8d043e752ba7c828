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
# Its parts, each in a file of its own under bench/net_share/: the servers
# and the link (servers.sh), the clients' mounts (clients.sh), the requests
# read from their logs (requests.sh), the timed cold runs (timing.sh), and
# one file for each section of the figures (table.sh, wine.sh, writes.sh,
# many.sh). This file takes the options, readies the tools, the documents
# and the scratch folder, and runs the sections asked for.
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

source "$here/net_share/servers.sh"
source "$here/net_share/clients.sh"
source "$here/net_share/requests.sh"
source "$here/net_share/timing.sh"

say "# levelcap on real network clients, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, $(uname -r)"
say ""
for ((t = 0; t < ${#tools[@]}; t++)); do say "- ${names[t]}: ${tools[t]}"; done
say "- book.djvu: $(stat -c %s "$served/book.djvu") bytes, 2,000 pages; wide: $(stat -c %s "$served/wide.djvu") bytes"
say "- link: bench/delay_link.c, each direction delayed by half the round trip, 110 MB/s"
say "- seconds: medians of $runs cold runs, each on a fresh mount; (x) the ratio to cat of the same file"

if [[ $sections == *" table "* ]]; then
	source "$here/net_share/table.sh"
fi

if [[ $sections == *" wine "* ]]; then
	source "$here/net_share/wine.sh"
fi

if [[ $sections == *" writes "* ]]; then
	source "$here/net_share/writes.sh"
fi

if [[ $sections == *" many "* ]]; then
	source "$here/net_share/many.sh"
fi

echo
echo "Figures in $results; every run's log in $log."
