#!/bin/bash
# The whole benchmark in one command: installs what it needs, builds the tool
# and the floor, makes the documents (once; bench/make_corpus.sh) and
# measures, side by side in one hyperfine run per corpus, each timed run on a
# fresh copy:
#
#   levelcap     the tool, release build
#   walk only    the tool with --version=24: the same walk, nothing to lower
#   floor        bench/floor.c: one pread per header, one pwrite per page
#   open/close   bench/floor.c -o: opening and closing each file, nothing else
#   djvudump     DjVuLibre's reader walking the same chunk tree
#
# then the system calls per chunk (strace -c -f) and the peak memory
# (/usr/bin/time -v) of the tool. Timed runs are pinned to CPU 0 at the
# highest priority, so that other work on the machine moves to the other
# core instead of into the middle of a run; the whole measurement is
# repeated REPEATS times (default 3) to show how stable the ratios are.
#
# usage: bash bench/run.sh [FOLDER]   (the documents; default
#        build/bench/documents in this clone, about 1 GiB with the working
#        copies, kept for the next run; remove it with the build folder)
set -eu
cd "$(dirname "$0")/.."
top=$PWD
work=$(realpath -m "${1:-$top/build/bench/documents}")
repeats=${REPEATS:-3}

packages=(cmake make g++ gcc djvulibre-bin minidjvu hyperfine strace time jq)
bash tests/install_missing.sh "${packages[@]}"

build=$top/build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build "$build" -j "$(nproc)" > /dev/null
gcc -O2 -std=c11 -Wall -Wextra -Wpedantic -Werror -o "$build/floor" bench/floor.c
levelcap=$build/levelcap
floor=$build/floor
bash bench/make_corpus.sh "$work"
run=$work/run
rm -rf "$run"
mkdir -p "$run/pages"
cp "$work/book.djvu" "$work/book10.djvu" "$work/one.djvu" "$run/"
cp -rT "$work/pages" "$run/pages"
sync
for b in book book10; do
	"$levelcap" "$run/$b.djvu" > /dev/null
	"$floor" -r "$run/$b.djvu" > /dev/null
	cmp "$work/$b.djvu" "$run/$b.djvu"
done
cd "$run/pages"
files=(*.djvu)
listed="${files[*]}"
cd "$run"

timed() { nice -n -20 taskset -c 0 hyperfine -N --style basic "$@"; }
median() { jq -r --arg name "$2" '.results[] | select(.command == $name) | .median' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }

results=$work/results.txt
: > "$results"
report() { echo "$*" | tee -a "$results"; }

report "levelcap benchmark, $(date -u +%Y-%m-%d), $(nproc) CPUs, $(uname -r)"
report "book: 2,000 pages, $(stat -c %s "$work/book.djvu") bytes; book10: $(stat -c %s "$work/book10.djvu") bytes; pages: 10,000 files of $(stat -c %s "$work/one.djvu") bytes"

for ((r = 1; r <= repeats; r++)); do
	# The two books, in one run: before every timed run the copy is
	# restored by raising its pages back to 24, which leaves it equal to the
	# original without rewriting (and so disturbing) hundreds of megabytes
	# in between.
	args=()
	for b in book book10; do
		restore="$floor -r $run/$b.djvu"
		args+=(--prepare "$restore" -n "levelcap $b" "$levelcap $b.djvu")
		args+=(--prepare "$restore" -n "walk only $b" "$levelcap --version=24 $b.djvu")
		args+=(--prepare "$restore" -n "floor $b" "$floor $b.djvu")
		args+=(--prepare "$restore" -n "open/close $b" "$floor -o $b.djvu")
		args+=(--prepare "$restore" -n "djvudump $b" "djvudump $b.djvu")
	done
	timed -w 3 -r 20 --export-json "$run/books.json" "${args[@]}" > "$run/books.log" 2>&1

	# The folder: the same command line of 10,000 names for each.
	cd "$run/pages"
	restore="sh -c 'cp -rT $work/pages $run/pages && sync'"
	timed -w 2 -r 10 --export-json "$run/pages.json" \
		--prepare "$restore" -n "levelcap pages" "$levelcap $listed" \
		--prepare "$restore" -n "floor pages" "$floor $listed" \
		--prepare "$restore" -n "open/close pages" "$floor -o $listed" \
		--prepare "$restore" -n "djvudump pages" "djvudump $listed" > "$run/pages.log" 2>&1
	cd "$run"

	report ""
	report "run $r of $repeats: medians"
	for set in book book10 pages; do
		json=$run/books.json
		[ $set != pages ] || json=$run/pages.json
		l=$(median "$json" "levelcap $set")
		f=$(median "$json" "floor $set")
		o=$(median "$json" "open/close $set")
		d=$(median "$json" "djvudump $set")
		report "  $set: levelcap $(ms "$l"), floor $(ms "$f"), open/close $(ms "$o"), djvudump $(ms "$d");" \
			"levelcap/floor $(ratio "$l" "$f"), djvudump/levelcap $(ratio "$d" "$l")"
	done
	book_ratio() { ratio "$(median "$run/books.json" "$1 book10")" "$(median "$run/books.json" "$1 book")"; }
	report "  book10/book: levelcap $(book_ratio levelcap), floor $(book_ratio floor)," \
		"walk only (levelcap --version=24, nothing to lower) $(book_ratio "walk only")"
done

# System calls per chunk: every call of the run, process start included,
# over the chunks djvudump lists (one line each).
report ""
report "system calls (strace -c -f), per chunk"
for set in book book10 pages; do
	if [ $set = pages ]; then
		cp -rT "$work/pages" "$run/pages"
		cd "$run/pages"
		target=("${files[@]}")
	else
		cp "$work/$set.djvu" "$run/$set.djvu"
		target=("$set.djvu")
	fi
	chunks=$(djvudump "${target[@]}" | wc -l)
	for tool in levelcap floor; do
		[ $set = pages ] && cp -rT "$work/pages" "$run/pages" || cp "$work/$set.djvu" "$run/$set.djvu"
		program=$levelcap
		[ $tool = levelcap ] || program=$floor
		strace -c -f -o "$run/strace.txt" "$program" "${target[@]}" > /dev/null
		calls=$(awk '$NF == "total" { print $4 }' "$run/strace.txt")
		report "  $set, $tool: $calls calls for $chunks chunks, $(ratio "$calls" "$chunks") a chunk"
	done
	cd "$run"
done
cp "$work/book.djvu" "$run/book.djvu"
strace -c -o "$run/strace.txt" "$levelcap" book.djvu > /dev/null
report "  levelcap on book, by call:"
awk 'NR > 2 && $NF != "total" && $1 !~ /^-/ { printf "    %s %s\n", $NF, $4 }' "$run/strace.txt" | tee -a "$results"

# Peak memory of one small file and of the largest book.
report ""
report "peak memory (/usr/bin/time -v, maximum resident set size)"
for set in one book10; do
	peaks=()
	for ((i = 0; i < 5; i++)); do
		cp "$work/$set.djvu" "$run/$set.djvu"
		/usr/bin/time -v -o "$run/time.txt" "$levelcap" "$set.djvu" > /dev/null
		peaks+=("$(awk -F': ' '/Maximum resident/ { print $2 }' "$run/time.txt")")
	done
	report "  levelcap $set.djvu, 5 runs: ${peaks[*]} KiB"
done

echo
echo "Figures in $results; hyperfine's own reports in $run/books.log and $run/pages.log."
