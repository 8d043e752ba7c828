#!/bin/bash
# Runs the recipes for whole libraries with GNU parallel of doc/libraries.md,
# and those for many small files of doc/network-shares.md, as a user types
# them at a terminal, on trees of real documents (the encoders' seeds
# in fuzz/seeds): a tree lowered several files a run and one file a run, with
# a progress bar and a job log; a tree with a damaged file, whose job log
# shows the one failure, then resumed once the file is replaced; and the
# form for several machines, with the login ":" (this machine). Every file,
# the tool's lines and the job log are compared whole.
#
# usage: parallel_recipes.sh LEVELCAP SEEDS
set -eu
levelcap=$(realpath "$1")
seeds=$(realpath "$2")
steps=$(realpath "$(dirname "$0")/recipe_steps.sh")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

source "$steps"

# Two runs at a time, so that -X makes runs of several files from the
# tree's seven.
set_up_parallel "$levelcap"

# The tree: each file's path, the seed it is a copy of, and its pages at
# version 24. A name with a space and a quote, a file already at version 22
# and a file that is not DjVu are among them.
tree=(
	"bitonal.djvu|bitonal.djvu|1"
	"photo.djvu|photo.djvu|1"
	"2025/book.djvu|book.djvu|2"
	"2025/it's a book.djvu|book.djvu|2"
	"2026/scans/bitonal.djvu|bitonal.djvu|1"
	"2026/scans/old.djvu|old|0"
	"2026/scans/photo.djvu|photo.djvu|1"
)
# The file at version 22, and each seed lowered.
lower_seeds "$seeds"

# make_tree FOLDER: the tree as it is before a run, and a file that is not
# DjVu beside the documents.
make_tree() {
	copy_tree "$1" "$seeds"
	printf 'Not a DjVu file.\n' > "$1/2026/notes.txt"
}

# check_tree FOLDER [PASSED]: every file lowered, compared whole, but the
# one at PASSED, and nothing else in the folder but the file that is not
# DjVu, as it was.
check_tree() {
	local entry path seed pages
	for entry in "${tree[@]}"; do
		IFS='|' read -r path seed pages <<< "$entry"
		[ "$path" = "${2:-}" ] || cmp -s "$1/$path" "lowered/$seed" || fail "$1/$path is not lowered as it should be"
	done
	printf 'Not a DjVu file.\n' | cmp -s - "$1/2026/notes.txt" || fail "$1/2026/notes.txt changed"
	[ "$(find "$1" -type f | wc -l)" = $((${#tree[@]} + 1)) ] || fail "$1 holds other files: $(find "$1" -type f)"
}

# expected_lines FOLDER: the tool's lines for the whole tree, sorted.
expected_lines() {
	local entry path seed pages i
	for entry in "${tree[@]}"; do
		IFS='|' read -r path seed pages <<< "$entry"
		for ((i = 0; i < pages; i++)); do echo "$1/$path: converting version 24 to 22"; done
	done | sort
}

# quoted FOLDER PATH: an argument as parallel writes it in the job log's
# command: bare, or in single quotes when it holds a space or a quote.
quoted() {
	case $2 in
	*"'"* | *" "*) printf "'%s'" "$(printf '%s' "$1/$2" | sed "s/'/'\"'\"'/g")" ;;
	*) printf '%s' "$1/$2" ;;
	esac
}

# bar_drawn: whether the run drew the progress bar ("PERCENT% N:N=...") at
# least once. Its last redraw may come before the last run ends when the
# machine is busy, so the job log, not the bar, shows that every run was done.
bar_drawn() {
	perl -0777 -ne 'exit(/\e\[7m\d+% \d+:\d+=/ ? 0 : 1)' err.txt
}

# joblog_runs LOG: the job log's header, then for each run in order its
# number, its login, its exit status, its signal and its command.
joblog_runs() {
	head -n 1 "$1"
	tail -n +2 "$1" | awk -F'\t' -v OFS='\t' '{ print $1, $2, $7, $8, $9 }' | sort -n
}
header=$'Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand'

# The files of a tree in the order the recipes hand them to parallel.
sorted_paths() {
	local entry path seed pages
	for entry in "${tree[@]}"; do
		IFS='|' read -r path seed pages <<< "$entry"
		echo "$path"
	done | sort
}

printf '\n' > bar-only

# failed_files: the guide's list of the files whose last run failed, by the
# runs' numbers in lower.log, in failed.list, each name ended by a NUL byte.
failed_files() {
	find library -type f \( -iname '*.djvu' -o -iname '*.djv' \) -print0 | sort -z | tr '\n\0' '\0\n' |
	  awk -F'\t' 'NR == FNR { if (FNR > 1) last[$1] = $7; next } last[FNR] != 0' lower.log - | tr '\n\0' '\0\n' > failed.list
}

# 1. Several files a run (-X), a progress bar and a job log.
make_tree library
status=$(at_terminal "find library -type f \( -iname '*.djvu' -o -iname '*.djv' \) -print0 | sort -z | parallel -0 -X --bar --joblog lower.log levelcap")
expected_lines library > lines.expected
check_output "$status" 0 lines.expected bar-only
check_tree library
runs=$(($(wc -l < lower.log) - 1))
[ "$runs" -ge 1 ] && [ "$runs" -lt ${#tree[@]} ] || fail "-X: $runs runs for ${#tree[@]} files"
bar_drawn || fail "-X: no progress bar: $(cat -v err.txt)"
# The runs, numbered in order, on this machine, each with status 0 and no
# signal; their commands together name every file once, in order.
joblog_runs lower.log > runs.txt
{ echo "$header"; seq "$runs" | sed 's/$/\t:\t0\t0/'; } > fields.expected
{ head -n 1 runs.txt; tail -n +2 runs.txt | cut -f 1-4; } | cmp -s - fields.expected || fail "-X job log: $(cat runs.txt)"
tail -n +2 runs.txt | cut -f 5 | sed 's/^levelcap //' | paste -sd ' ' > arguments.txt
sorted_paths | while IFS= read -r path; do quoted library "$path"; echo; done | paste -sd ' ' > arguments.expected
cmp -s arguments.txt arguments.expected || fail "-X job log, commands: $(cut -f 5 runs.txt)"
echo "ok: several files a run: $runs runs lowered ${#tree[@]} files, with a bar and a job log"

# 2. One file a run on a tree whose book is damaged: cut short after its
# first page, which the tool lowers before it stops with status 10. The other
# runs go on, and the job log shows the one failure.
rm -rf library lower.log
make_tree library
head -c 600 "$seeds/book.djvu" > library/2025/book.djvu
status=$(at_terminal "find library -type f \( -iname '*.djvu' -o -iname '*.djv' \) -print0 | sort -z | parallel -0 --bar --joblog lower.log levelcap")
{
	expected_lines library | grep -v '^library/2025/book.djvu:'
	echo 'library/2025/book.djvu: converting version 24 to 22'
} | sort > lines.expected
printf 'levelcap: Premature end of file: library/2025/book.djvu\n\n' > err.expected
check_output "$status" 1 lines.expected err.expected
bar_drawn || fail "one file a run: no progress bar: $(cat -v err.txt)"
check_tree library 2025/book.djvu
head -c 600 lowered/book.djvu | cmp -s - library/2025/book.djvu || fail "the damaged book: not its first page lowered"
sorted_paths | while IFS= read -r path; do
	code=0
	[ "$path" != 2025/book.djvu ] || code=10
	printf ':\t%d\t0\tlevelcap %s\n' "$code" "$(quoted library "$path")"
done | nl -w 1 > runs.body
{ echo "$header"; cat runs.body; } > runs.expected
joblog_runs lower.log > runs.txt
cmp -s runs.txt runs.expected || fail "one file a run, job log: $(diff runs.expected runs.txt)"
# The guide's list of the files that failed names the damaged file alone.
failed_files
printf 'library/2025/book.djvu\0' | cmp -s - failed.list || fail "the files that failed: $(cat -v failed.list)"
echo "ok: one file a run: the damaged file's run ended with 10, the other files lowered"

# 3. The damaged book replaced by a whole one: the resume runs it alone, and
# the job log gains its line, with status 0.
cp "$seeds/book.djvu" library/2025/book.djvu
status=$(at_terminal "find library -type f \( -iname '*.djvu' -o -iname '*.djv' \) -print0 | sort -z | parallel -0 --bar --joblog lower.log --resume-failed levelcap")
printf 'library/2025/book.djvu: converting version 24 to 22\n' > lines.expected
printf 'library/2025/book.djvu: converting version 24 to 22\n' >> lines.expected
check_output "$status" 0 lines.expected bar-only
check_tree library
book=$(grep -P '\t10\t0\tlevelcap library/2025/book.djvu$' runs.body | cut -f 1)
{
	echo "$header"
	{ cat runs.body; printf '%d\t:\t0\t0\tlevelcap library/2025/book.djvu\n' "$book"; } | sort -n
} > runs.expected
joblog_runs lower.log > runs.txt
cmp -s runs.txt runs.expected || fail "resume, job log: $(diff runs.expected runs.txt)"
# The job log keeps the failed run's line; the list of files that failed no
# longer names the file.
failed_files
[ ! -s failed.list ] || fail "after the resume, files that failed: $(cat -v failed.list)"
echo "ok: --resume-failed ran the replaced file alone"

# 4. Several machines, here only this one (":"): the library by its absolute
# path, which every machine mounts at the same place.
rm -rf library lower.log
make_tree library
status=$(at_terminal "find '$work/library' -type f \( -iname '*.djvu' -o -iname '*.djv' \) -print0 | sort -z | parallel -0 --sshlogin : --bar --joblog lower.log levelcap")
expected_lines "$work/library" > lines.expected
check_output "$status" 0 lines.expected bar-only
check_tree library
sorted_paths | while IFS= read -r path; do
	printf ':\t0\t0\tlevelcap %s\n' "$(quoted "$work/library" "$path")"
done | nl -w 1 > runs.body
{ echo "$header"; cat runs.body; } > runs.expected
joblog_runs lower.log > runs.txt
cmp -s runs.txt runs.expected || fail "--sshlogin :, job log: $(diff runs.expected runs.txt)"
echo "ok: --sshlogin : lowered the library by its absolute path"

# 5. The recipes for a file server (doc/network-shares.md): many runs in flight, each with a bounded
# number of files, through parallel (with its bar and job log) and through
# xargs. Every file is lowered once, and the job log's runs, each with
# status 0, name every file once.
rm -rf library lower.log
make_tree library
status=$(at_terminal "find library -type f \( -iname '*.djvu' -o -iname '*.djv' \) -print0 | sort -z | parallel -0 -X -j 32 -n 100 --bar --joblog lower.log levelcap")
expected_lines library > lines.expected
check_output "$status" 0 lines.expected bar-only
check_tree library
bar_drawn || fail "file server, parallel: no progress bar: $(cat -v err.txt)"
joblog_runs lower.log > runs.txt
runs=$(($(wc -l < lower.log) - 1))
{ echo "$header"; seq "$runs" | sed 's/$/\t:\t0\t0/'; } > fields.expected
{ head -n 1 runs.txt; tail -n +2 runs.txt | cut -f 1-4; } | cmp -s - fields.expected ||
	fail "file server, parallel, job log: $(cat runs.txt)"
tail -n +2 runs.txt | cut -f 5 | sed 's/^levelcap //' | paste -sd ' ' > arguments.txt
sorted_paths | while IFS= read -r path; do quoted library "$path"; echo; done | paste -sd ' ' > arguments.expected
cmp -s arguments.txt arguments.expected || fail "file server, parallel, commands: $(cut -f 5 runs.txt)"
rm -rf library
make_tree library
status=$(at_terminal "find library -type f \( -iname '*.djvu' -o -iname '*.djv' \) -print0 | xargs -0 -P 32 -n 50 levelcap")
: > nothing
check_output "$status" 0 lines.expected nothing
check_tree library
echo "ok: the file server's recipes: $runs runs of parallel, and xargs, lowered ${#tree[@]} files"

# 6. Names as the page takes them and as a file system allows them: .djv
# and any case, a tab, a line break, a quote, a folder named like a
# document, and a file whose name only begins like one. One run at a time,
# so that parallel's reports come in the order of the files. The damaged files
# fail, the others are lowered, the guide's list of the files that failed
# names exactly the damaged ones, whole, and xargs ends with 123.
odd_tree() {
	rm -rf library lower.log
	mkdir -p library/'a folder.djvu'
	cp "$seeds/photo.djvu" library/Upper.DJVU
	cp "$seeds/bitonal.djvu" library/short.djv
	cp "$seeds/bitonal.djvu" library/'a folder.djvu/inner.djvu'
	for name in $'tab\there.djvu' $'line\nbreak.djvu' "Mixed's.DjV"; do
		head -c 600 "$seeds/book.djvu" > "library/$name"
	done
	printf 'Not a DjVu file.\n' > library/notes.djvu.txt
}
check_odd_tree() {
	cmp -s library/Upper.DJVU lowered/photo.djvu && cmp -s library/short.djv lowered/bitonal.djvu &&
		cmp -s library/'a folder.djvu/inner.djvu' lowered/bitonal.djvu || fail "odd names: a whole file not lowered"
	for name in $'tab\there.djvu' $'line\nbreak.djvu' "Mixed's.DjV"; do
		head -c 600 lowered/book.djvu | cmp -s - "library/$name" || fail "odd names: $name not its first page lowered"
	done
	printf 'Not a DjVu file.\n' | cmp -s - library/notes.djvu.txt || fail "odd names: notes.djvu.txt changed"
}
# The files in the order sort -z gives them; the damaged ones, each ended
# by a NUL byte; the lines and reports of a run over them in that order.
odd_sorted=("library/Mixed's.DjV" 'library/Upper.DJVU' 'library/a folder.djvu/inner.djvu' $'library/line\nbreak.djvu'
	'library/short.djv' $'library/tab\there.djvu')
printf '%s\0' "library/Mixed's.DjV" $'library/line\nbreak.djvu' $'library/tab\there.djvu' > failed.expected
odd_sorted_lines() {
	local path
	for path in "${odd_sorted[@]}"; do echo "$path: converting version 24 to 22"; done | sort
}
odd_errors() {
	local path
	for path in "${odd_sorted[@]}"; do
		case $path in *.DJVU | *.djv | *inner.djvu) ;; *) printf 'levelcap: Premature end of file: %s\n' "$path" ;; esac
	done
}
odd_tree
# The bar is left out: it shows the name of each run, a line break too,
# among the reports.
status=$(PARALLEL='-j 1' at_terminal "find library -type f \( -iname '*.djvu' -o -iname '*.djv' \) -print0 | sort -z | parallel -0 --joblog lower.log levelcap")
odd_sorted_lines > lines.expected
odd_errors > err.expected
check_output "$status" 3 lines.expected err.expected
check_odd_tree
failed_files
cmp -s failed.list failed.expected || fail "odd names, the files that failed: $(cat -v failed.list)"
odd_tree
# The README's recipe, as written: find's order is the folder's, so the
# lines and the reports are compared sorted.
status=$(at_terminal "find library -type f \( -iname '*.djvu' -o -iname '*.djv' \) -print0 | xargs -0 -n 1 levelcap")
[ "$status" = 123 ] || fail "odd names, xargs: exit status $status, not 123: $(cat -v out.txt err.txt)"
sort out.txt | cmp -s - lines.expected || fail "odd names, xargs: $(diff lines.expected <(sort out.txt))"
sort err.txt | cmp -s - <(sort err.expected) || fail "odd names, xargs, reports: $(cat -v err.txt)"
check_odd_tree
echo "ok: names with a tab, a line break, .djv and any case: lowered, and the failed ones listed whole"
