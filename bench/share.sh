#!/bin/bash
# The tool on a network share, emulated by bench/slow_share.c: every request
# that misses the client's cache waits out a latency, and all data passes
# through one link of 110 MB/s. Each timed run mounts the share afresh
# (bench/on_share.sh), so the client's cache starts cold; the figures are
# medians of RUNS such runs, and the requests those of the last.
#
#   table   the book and the wide book (book10.djvu) read whole by cat,
#           walked by levelcap (--version=65535, nothing to lower) and by
#           djvudump, and walked by levelcap.exe under Wine, whose start
#           (levelcap.exe with no file) is a row of its own and is taken
#           off the rows below it; at each latency of LATENCIES
#   writes  the book lowered to 22 on a write-through and on a write-back
#           share, a fresh copy each run, beside its walk; at the highest
#           latency
#   many    the 10,000 one-page files walked by one run, by the README's
#           GNU parallel recipe and by recipes that keep several runs in
#           flight, each against cat of all the files; at 1 ms and 5 ms
#
# usage: bash bench/share.sh [--quick] [FOLDER]
#
# FOLDER holds the documents, Wine's prefix and the figures (default
# build/share-bench in this clone; about 1 GiB); nothing is left elsewhere.
# --quick: one latency (QUICK_LATENCY, default 5 ms) and one run of each.
# Variables: LEVELCAP and LEVELCAP_EXE name the builds to measure (default:
# built here from this clone); RUNS (default 3), LATENCIES (default
# "0.2 1 5"), MANY_LATENCIES (default "1 5"), MANY_RUNS (default 1: a run of
# 10,000 files at 5 ms takes minutes), SECTIONS (default "table writes many").
# It needs root and /dev/fuse, and installs what it needs from Debian.
set -eu
cd "$(dirname "$0")/.."
top=$PWD

quick=false
if [ "${1:-}" = --quick ]; then
	quick=true
	shift
fi
work=$(realpath -m "${1:-$top/build/share-bench}")
runs=${RUNS:-3}
latencies=(${LATENCIES:-0.2 1 5})
many_latencies=(${MANY_LATENCIES:-1 5})
many_runs=${MANY_RUNS:-1}
sections=" ${SECTIONS:-table writes many} "
if $quick; then
	runs=1 many_runs=1
	latencies=("${QUICK_LATENCY:-5}")
	many_latencies=("${QUICK_LATENCY:-5}")
fi

if [ "$(id -u)" != 0 ] || [ ! -c /dev/fuse ]; then
	echo "share.sh: needs root and /dev/fuse, to mount the emulated share" >&2
	exit 2
fi

packages=(cmake make g++ gcc pkg-config fuse3 libfuse3-dev djvulibre-bin minidjvu parallel)
packages+=(g++-mingw-w64-x86-64-win32 wine wine64)
bash tests/install_missing.sh "${packages[@]}"

# Everything the runs make goes under FOLDER, scratch files included.
mkdir -p "$work/tmp"
export TMPDIR=$work/tmp
builds=$top/build/share
if [ -z "${LEVELCAP:-}" ]; then
	cmake -S . -B "$builds/linux" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
	cmake --build "$builds/linux" -j "$(nproc)" > /dev/null
	LEVELCAP=$builds/linux/levelcap
fi
if [ -z "${LEVELCAP_EXE:-}" ]; then
	cmake -S . -B "$builds/windows" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
		-DCMAKE_BUILD_TYPE=Release > /dev/null
	cmake --build "$builds/windows" -j "$(nproc)" > /dev/null
	LEVELCAP_EXE=$builds/windows/levelcap.exe
fi
levelcap=$(realpath "$LEVELCAP")
levelcap_exe=$(realpath "$LEVELCAP_EXE")
on_share=$top/bench/on_share.sh

# The documents of bench/run.sh, made again only when their recipe changes.
documents=$work/documents
recipe=$(cat bench/corpus.cpp bench/make_corpus.sh | sha256sum)
if [ "$(cat "$documents/recipe" 2> /dev/null)" != "$recipe" ]; then
	echo "Making the documents in $documents ..."
	g++ -O2 -std=c++17 -Wall -Wextra -Wpedantic -Werror -o "$builds/corpus" bench/corpus.cpp
	bash bench/make_corpus.sh "$builds/corpus" "$documents" > "$work/make_corpus.log" 2>&1
	echo "$recipe" > "$documents/recipe"
fi

# Wine: a prefix and a home of the benchmark's own, no debug output, one
# persistent server for every run (started outside the share), stopped at
# the end. The home is GNU parallel's too, where its citation notice has
# been seen.
export WINEPREFIX=$work/wine HOME=$work/home LANG=C.UTF-8 LC_ALL=C.UTF-8 WINEDEBUG=-all
export WINEDLLOVERRIDES='winemenubuilder.exe,mscoree,mshtml=d'
mkdir -p "$HOME/.parallel" "$work/bin"
touch "$HOME/.parallel/will-cite"
# The recipes call levelcap by name, as the README writes them.
ln -sf "$levelcap" "$work/bin/levelcap"
export PATH=$work/bin:$PATH
mkdir -p "$WINEPREFIX"
# Wine's server keeps its socket in TMPDIR, which is FOLDER's.
finish() {
	wineserver -k > /dev/null 2>&1 || true
	rm -rf "$TMPDIR"
}
trap finish EXIT
wineserver -p > /dev/null 2>&1
if [ ! -e "$WINEPREFIX/system.reg" ]; then
	wineboot -i > "$work/wineboot.log" 2>&1
fi
# The first run after the prefix is made or the server started is slower
# than the rest; it is not one of the measured ones.
wine "$levelcap_exe" > /dev/null 2>&1 || true

results=$work/results.md
: > "$results"
say() { echo "$*" | tee -a "$results"; }
log=$work/runs.log
: > "$log"

median() { sort -g | awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); printf "%.3f", NR % 2 ? v[m] : (v[m] + v[m + 1]) / 2 }'; }
# The figure of a key in the last run's report.
key() { awk -v k="$1" '$1 == k { print $2; exit }' "$work/report"; }

# measure BACKING LATENCY PREPARE SHARE_OPTIONS COMMAND: runs COMMAND (a
# shell command run in the mounted share) RUNS times on fresh shares of
# BACKING, after PREPARE (a shell command run outside, untimed), and prints
# the median wall time; the last run's report stays in $work/report. A
# command that fails stops the benchmark.
measure() {
	local backing=$1 latency=$2 prepare=$3 share_options=$4 command=$5 count=${6:-$runs}
	local times=() i
	for ((i = 0; i < count; i++)); do
		eval "$prepare"
		echo "== latency $latency ms $share_options: $command" >> "$log"
		# shellcheck disable=SC2086
		bash "$on_share" --latency="$latency" $share_options --report="$work/report" "$backing" \
			sh -c "$command" > /dev/null 2>> "$log" ||
			{ echo "share.sh: failed: $command (see $log)" >&2; tail -5 "$log" >&2; exit 1; }
		times+=("$(key seconds)")
	done
	printf '%s\n' "${times[@]}" | median
}

# The requests of the last run: how many, the reads (or writes) by size,
# the most in flight at once.
requests() {
	awk -v what="${1:-read}" '
	function size(b) { return b == "other" ? "other sizes" : b >= 1048576 ? b / 1048576 " MiB" : b >= 1024 ? b / 1024 " KiB" : b " B" }
	function n(x) { return x + 0 }
	$1 == "requests" { total = $2 }
	$1 == what { count = $2 }
	$1 == what "_size" && shown < 3 { sizes = sizes (sizes ? ", " : "") n($3) " of " size($2); shown++ }
	$1 == what "_size" { all++ }
	$1 == "most_in_flight" { most = $2 }
	END {
		if (all > shown) sizes = sizes ", ..."
		if (count) printf "%s requests, %s %ss (%s), %d in flight at most", n(total), n(count), what, sizes, most
		else printf "%s requests, no %ss, %d in flight at most", n(total), what, most
	}' "$work/report"
}

say "# levelcap on an emulated share, $(date -u +%Y-%m-%d), $(nproc) CPUs, $(uname -r)"
say ""
say "levelcap: $levelcap; levelcap.exe: $levelcap_exe"
say "book.djvu: $(stat -c %s "$documents/book.djvu") bytes; book10.djvu (wide): $(stat -c %s "$documents/book10.djvu") bytes;" \
	"pages: 10,000 files of about $(stat -c %s "$documents/one.djvu") bytes; link 110 MB/s, readahead 128 KiB"
say "seconds: median of $runs cold runs (a fresh mount each); requests: the last run at ${latencies[-1]} ms"

exe="wine $(printf '%q' "$levelcap_exe")"
start_label="Wine's start (levelcap.exe, no file)"
if [[ $sections == *" table "* ]]; then
	rows=(
		"cat book.djvu|cat book.djvu"
		"levelcap, book|$(printf '%q' "$levelcap") --version=65535 book.djvu"
		"djvudump, book|djvudump book.djvu"
		"cat book10.djvu (wide)|cat book10.djvu"
		"levelcap, wide|$(printf '%q' "$levelcap") --version=65535 book10.djvu"
		"djvudump, wide|djvudump book10.djvu"
		"$start_label|$exe > /dev/null 2>&1; exit 0"
		"levelcap.exe under Wine, book, less Wine's start|$exe --version=65535 book.djvu"
		"levelcap.exe under Wine, wide, less Wine's start|$exe --version=65535 book10.djvu"
	)
	declare -A seconds=() counted=()
	for latency in "${latencies[@]}"; do
		for row in "${rows[@]}"; do
			label=${row%%|*}
			seconds[$label/$latency]=$(measure "$documents" "$latency" : "" "${row#*|} > /dev/null")
			counted[$label]=$(requests read)
		done
	done
	say ""
	header="| |"
	rule="|---|"
	for latency in "${latencies[@]}"; do
		header+=" $latency ms |"
		rule+="---|"
	done
	say "$header requests |"
	say "$rule---|"
	for row in "${rows[@]}"; do
		label=${row%%|*}
		line="| $label |"
		for latency in "${latencies[@]}"; do
			s=${seconds[$label/$latency]}
			if [[ $label == *"less Wine's start"* ]]; then
				s=$(awk -v a="$s" -v b="${seconds[$start_label/$latency]}" 'BEGIN { printf "%.3f", a - b }')
			fi
			line+=" $s |"
		done
		say "$line ${counted[$label]} |"
	done
fi

if [[ $sections == *" writes "* ]]; then
	latency=${latencies[-1]}
	writable=$work/writable
	mkdir -p "$writable"
	fresh="cp $(printf '%q' "$documents/book.djvu") $(printf '%q' "$writable/book.djvu")"
	# The file as a local run lowers it: the share must leave it the same.
	cp "$documents/book.djvu" "$work/lowered.djvu"
	"$levelcap" "$work/lowered.djvu" > /dev/null
	say ""
	say "Lowering the book to 22 at $latency ms, a fresh copy each run:"
	say ""
	say "| | seconds | requests |"
	say "|---|---|---|"
	writes=(
		"levelcap, walk only||--version=65535 book.djvu|read"
		"levelcap, write-through share||book.djvu|write"
		"levelcap, write-back share|--write-back|book.djvu|write"
		"levelcap.exe under Wine, write-through share, less Wine's start||book.djvu|write"
		"levelcap.exe under Wine, write-back share, less Wine's start|--write-back|book.djvu|write"
	)
	start=$(measure "$documents" "$latency" : "" "$exe > /dev/null 2>&1; exit 0")
	for row in "${writes[@]}"; do
		IFS='|' read -r label share_options args what <<< "$row"
		tool=$(printf '%q' "$levelcap")
		[[ $label != *Wine* ]] || tool=$exe
		s=$(measure "$writable" "$latency" "$fresh" "$share_options" "$tool $args > /dev/null")
		[[ $label != *Wine* ]] || s=$(awk -v a="$s" -v b="$start" 'BEGIN { printf "%.3f", a - b }')
		extra=$(awk '$1 ~ /^(flush|fsync|setattr)$/ && $2 > 0 { printf ", %s %s", $1, $2 }' "$work/report")
		if [ "$what" = write ] && ! cmp -s "$writable/book.djvu" "$work/lowered.djvu"; then
			echo "share.sh: $label left the book other than a local run does" >&2
			exit 1
		fi
		say "| $label | $s | $(requests "$what")$extra |"
	done
	say ""
	say "(Wine's start at $latency ms: $start s.)"
fi

if [[ $sections == *" many "* ]]; then
	names="find pages -name '*.djvu' -print0"
	recipes=(
		"cat of all files|$names | xargs -0 cat"
		"levelcap, one run over all names|levelcap --version=65535 pages/*.djvu"
		"README: parallel -0 -X|$names | sort -z | parallel -0 -X levelcap --version=65535"
		"xargs -0 -P 8 -n 100|$names | xargs -0 -P 8 -n 100 levelcap --version=65535"
		"xargs -0 -P 32 -n 25|$names | xargs -0 -P 32 -n 25 levelcap --version=65535"
		"xargs -0 -P 32 -n 50|$names | xargs -0 -P 32 -n 50 levelcap --version=65535"
		"parallel -0 -X -j 16 -n 100|$names | sort -z | parallel -0 -X -j 16 -n 100 levelcap --version=65535"
		"parallel -0 -X -j 32 -n 100|$names | sort -z | parallel -0 -X -j 32 -n 100 levelcap --version=65535"
	)
	say ""
	say "10,000 one-page files, walked (--version=65535); seconds (median of $many_runs), and the ratio to cat:"
	say ""
	header="| |"
	rule="|---|"
	for latency in "${many_latencies[@]}"; do
		header+=" $latency ms | /cat |"
		rule+="---|---|"
	done
	say "$header requests, most in flight (${many_latencies[-1]} ms) |"
	say "$rule---|"
	declare -A many=() many_counted=()
	for latency in "${many_latencies[@]}"; do
		for row in "${recipes[@]}"; do
			label=${row%%|*}
			many[$label/$latency]=$(measure "$documents" "$latency" : "" "${row#*|} > /dev/null" "$many_runs")
			many_counted[$label]="$(key requests), $(key most_in_flight)"
		done
	done
	for row in "${recipes[@]}"; do
		label=${row%%|*}
		line="| \`$label\` |"
		for latency in "${many_latencies[@]}"; do
			s=${many[$label/$latency]}
			line+=" $s | $(awk -v a="$s" -v b="${many[cat of all files/$latency]}" 'BEGIN { printf "%.2f", a / b }') |"
		done
		say "$line ${many_counted[$label]} |"
	done
fi

echo
echo "Figures in $results; every run's report in $log; the documents in $documents."
