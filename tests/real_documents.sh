#!/bin/bash
# Lowers documents made by DjVuLibre's own encoders and checks the result with
# DjVuLibre's own reader: every page at the target version in djvudump, the
# file different from the original in INFO version bytes alone, and every
# page rendering exactly as before.
#
# usage: real_documents.sh LEVELCAP
set -eu
levelcap=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# The pages: a bitonal checkerboard with a diagonal (cjb2), a colour gradient
# (c44), and a bundle of both with hidden text, annotations and thumbnails.
{
	echo P1; echo 64 48
	for ((y = 0; y < 48; y++)); do
		for ((x = 0; x < 64; x++)); do
			printf '%d ' $(( ((x / 8 + y / 8) % 2 == 0) || x == y ))
		done
		echo
	done
} > page.pbm
{
	echo P3; echo 48 32; echo 255
	for ((y = 0; y < 32; y++)); do
		for ((x = 0; x < 48; x++)); do echo "$((x * 5)) $((y * 8)) $(((x + y) * 2))"; done
	done
} > photo.ppm
echo '(page 0 0 64 48 (line 0 0 64 48 (word 0 0 30 48 "hello") (word 32 0 64 48 "world")))' > text.txt
echo '(background #FFFFFF) (zoom page)' > annotations.txt

cjb2 page.pbm bitonal.djvu
c44 photo.ppm photo.djvu
djvm -c book.djvu bitonal.djvu photo.djvu bitonal.djvu
djvused book.djvu -s -e 'select 1; set-txt text.txt; set-ant annotations.txt; select; set-thumbnails 32'

# check DOCUMENT PAGES [TARGET]: lowers a copy of DOCUMENT, which holds PAGES
# pages at version 24, to TARGET (22 when not given).
check() {
	local original=$1 pages=$2 target=${3:-22}
	local option=()
	[ $# -lt 3 ] || option=("--version=$target")
	cp "$original" work.djvu

	local status=0
	"$levelcap" "${option[@]}" work.djvu > out.txt 2> err.txt || status=$?
	[ "$status" = 0 ] || fail "$original: exit status $status"
	[ ! -s err.txt ] || fail "$original: standard error: $(cat err.txt)"
	for ((i = 0; i < pages; i++)); do echo "work.djvu: converting version 24 to $target"; done > expected.txt
	cmp -s out.txt expected.txt || fail "$original: standard output: $(cat out.txt)"

	# djvudump shows every page at the target and nothing else changed.
	djvudump "$original" | sed "s/, v24, /, v$target, /" > dump.expected
	djvudump work.djvu > dump.txt
	cmp -s dump.txt dump.expected || fail "$original: djvudump differs: $(diff dump.expected dump.txt)"
	[ "$(grep -c ", v$target, " dump.txt)" = "$pages" ] || fail "$original: not $pages pages at v$target"

	# Byte by byte, only each INFO chunk's data byte 4 differs (cmp counts
	# from 1 and prints octal); the high byte 0 stays 0.
	grep -obUa INFO "$original" | while IFS=: read -r offset _; do
		printf '%d %o %o\n' $((offset + 8 + 4 + 1)) 24 "$target"
	done > bytes.expected
	cmp -l "$original" work.djvu | awk '{ print $1, $2, $3 }' > bytes.txt || true
	cmp -s bytes.txt bytes.expected || fail "$original: changed bytes: $(cat bytes.txt)"

	# Every page renders as before.
	for ((p = 1; p <= pages; p++)); do
		ddjvu -format=pnm -page=$p "$original" before.pnm
		ddjvu -format=pnm -page=$p work.djvu after.pnm
		cmp -s before.pnm after.pnm || fail "$original: page $p renders differently"
	done

	# A second run has nothing left to do.
	cp work.djvu once.djvu
	"$levelcap" "${option[@]}" work.djvu > out.txt 2> err.txt || fail "$original: second run failed"
	[ ! -s out.txt ] && [ ! -s err.txt ] || fail "$original: second run printed something"
	cmp -s work.djvu once.djvu || fail "$original: second run changed the file"
	echo "ok: $original lowered to $target"
}

check bitonal.djvu 1
check photo.djvu 1 20
check book.djvu 3
check book.djvu 3 19
