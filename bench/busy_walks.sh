#!/bin/bash
# Walks of files in the page cache on a machine with more busy processes than
# cores. A local file in the cache never needs the helpers that read ahead on
# a slow file; a tool that tells a slow file by the clock alone takes a read
# that waited for a processor for one that waited for a network, and starts
# them now and then on such a machine.
#
# BUSY processes that only spin (default: five for each core, a load of
# about ten on two cores) run while each LEVELCAP given walks the book and
# the wide book of make_corpus.sh WALKS times (--version=65535: the walk
# alone, the file unchanged), the tools taking turns walk after walk so that
# each meets the same load, the file read whole before each walk so that it
# is in the cache. Every walk runs under strace, which stops it at
# clone and clone3 alone (--seccomp-bpf): a walk that made a thread started
# the helpers. For each tool and file it prints how many walks started them,
# the threads they started, and the median wall time of the walks with and
# without them (strace's start included; a figure of this busy machine, not
# of the tool).
#
# usage: bash bench/busy_walks.sh [--walks=300] [--busy=N] [--documents=FOLDER] [NAME=]LEVELCAP...
#
# FOLDER holds the documents (default build/bench/documents in this clone, as
# bench/run.sh makes them; made here if missing). NAME labels a tool
# (default: its path).
set -eu
cd "$(dirname "$0")/.."
top=$PWD
walks=300
busy=$((5 * $(nproc)))
documents=$top/build/bench/documents
tools=()
for argument; do
	case $argument in
	--walks=*) walks=${argument#*=} ;;
	--busy=*) busy=${argument#*=} ;;
	--documents=*) documents=$(realpath -m "${argument#*=}") ;;
	-*) echo "unknown option $argument" >&2; exit 2 ;;
	*) tools+=("$argument") ;;
	esac
done
[ ${#tools[@]} -gt 0 ] || { sed -n 's/^# usage: /usage: /p' "$0" >&2; exit 2; }

bash tests/install_missing.sh g++ strace
recipe=$(cat bench/corpus.cpp bench/make_corpus.sh | sha256sum)
if [ "$(cat "$documents/recipe" 2> /dev/null)" != "$recipe" ]; then
	echo "Making the documents in $documents ..."
	mkdir -p "$top/build/bench"
	g++ -O2 -std=c++17 -o "$top/build/bench/corpus" bench/corpus.cpp
	bash bench/make_corpus.sh "$top/build/bench/corpus" "$documents"
	echo "$recipe" > "$documents/recipe"
fi

names=()
paths=()
for tool in "${tools[@]}"; do
	if [[ $tool == *=* ]]; then
		names+=("${tool%%=*}")
		paths+=("$(realpath "${tool#*=}")")
	else
		names+=("$tool")
		paths+=("$(realpath "$tool")")
	fi
done

work=$(mktemp -d)
spinners=()
cleanup() {
	for pid in "${spinners[@]}"; do kill "$pid" 2> /dev/null || true; done
	wait 2> /dev/null || true
	rm -rf "$work"
}
trap cleanup EXIT

drops=$(awk '$1 == "drop_pagecache" { print $2 }' /proc/vmstat)

for ((i = 0; i < busy; i++)); do
	(while :; do :; done) &
	spinners+=($!)
done
sleep 2
echo "$busy busy processes on $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else printf "%.1f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

for file in book book10; do
	for ((t = 0; t < ${#paths[@]}; t++)); do : > "$work/$t.walks"; done
	for ((w = 0; w < walks; w++)); do
		for ((t = 0; t < ${#paths[@]}; t++)); do
			# Read whole first: another program may have emptied the
			# cache (echo 3 > /proc/sys/vm/drop_caches) since the last walk.
			cat "$documents/$file.djvu" > /dev/null
			start=$EPOCHREALTIME
			strace --seccomp-bpf -f -qq -e trace=clone,clone3 -o "$work/threads" \
				"${paths[$t]}" --version=65535 "$documents/$file.djvu" > /dev/null
			end=$EPOCHREALTIME
			threads=$(grep -c clone "$work/threads" || true)
			echo "$threads $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) * 1000 }')" >> "$work/$t.walks"
		done
	done
	for ((t = 0; t < ${#paths[@]}; t++)); do
		list=$work/$t.walks
		helped=$(awk '$1 > 0' "$list" | wc -l)
		threads=$(awk '{ s += $1 } END { print s + 0 }' "$list")
		with=$(awk '$1 > 0 { print $2 }' "$list" | median)
		without=$(awk '$1 == 0 { print $2 }' "$list" | median)
		echo "${names[$t]}, $file: $helped of $walks walks started helpers ($threads threads);" \
			"median walk $without ms without helpers, $with ms with them"
	done
done
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg);" \
	"the cache emptied $(($(awk '$1 == "drop_pagecache" { print $2 }' /proc/vmstat) - drops)) times meanwhile"
