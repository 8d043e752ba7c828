#!/bin/bash
# Runs the tool under Valgrind's memcheck on a real bundle of two pages, once
# whole and once cut short, and fails on any memory error or leak. A run that
# stops at a failure leaves its file open for exit to close: that memory is
# still reachable, not lost.
#
# usage: memcheck.sh LEVELCAP BUNDLE
set -eu
levelcap=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$2" "$work/book.djvu"
head -c 600 "$2" > "$work/cut.djvu"
cd "$work"

# run FILE STATUS OUT ERR: the whole outcome of one run under memcheck.
run() {
	local status=0
	valgrind -q --error-exitcode=99 --leak-check=full \
		--errors-for-leak-kinds=definite,indirect,possible "$levelcap" "$1" > out.txt 2> err.txt || status=$?
	printf '%b' "$3" > out.expected
	printf '%b' "$4" > err.expected
	if [ "$status" != "$2" ] || ! cmp -s out.txt out.expected || ! cmp -s err.txt err.expected; then
		echo "FAIL: $1: status $status" >&2
		cat out.txt err.txt >&2
		exit 1
	fi
	echo "ok: $1"
}

run book.djvu 0 'book.djvu: converting version 24 to 22\nbook.djvu: converting version 24 to 22\n' ''
run cut.djvu 10 'cut.djvu: converting version 24 to 22\n' 'levelcap: Premature end of file: cut.djvu\n'
