#!/bin/bash
# Makes the benchmark's documents in FOLDER, as scanned books are made:
# minidjvu encodes the text layers (Sjbz) with a shared dictionary (a DJVI
# form holding Djbz) that every page includes (INCL), c44 encodes the
# backgrounds (BG44) and djvused adds hidden text (TXTz) and annotations
# (ANTz). Every page records version 24, as the encoders write it.
#
#   book.djvu     2,000 pages bundled, 6 chunks a page (FORM:DJVU, INFO,
#                 INCL, Sjbz, BG44, TXTz)
#   book10.djvu   the same book with every payload ten times larger
#   pages/        10,000 one-page files (FORM:DJVU, INFO, Sjbz, BG44, ANTz,
#                 TXTz)
#
# usage: make_corpus.sh FOLDER
#
# The benchmarks share them (bench/run.sh, bench/net_share.sh,
# bench/browser.sh): they are made again only when this script or
# bench/corpus.cpp changes. It needs g++, DjVuLibre's tools and minidjvu.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
cd "$1"
recipe=$(cat "$here/corpus.cpp" "$here/make_corpus.sh" | sha256sum)
if [ "$(cat recipe 2> /dev/null)" = "$recipe" ]; then
	exit 0
fi
echo "Making the documents in $PWD ..."
rm -f recipe
g++ -O2 -std=c++17 -Wall -Wextra -Wpedantic -Werror -o corpus "$here/corpus.cpp"
corpus=$PWD/corpus
rm -rf encode pages
mkdir encode pages
cd encode

distinct=4
texts=()
for ((i = 1; i <= distinct; i++)); do
	"$corpus" text "$i" "text$i.pbm"
	"$corpus" photo "$i" "photo$i.ppm"
	texts+=("text$i.pbm")
done

# minidjvu -i writes a page file per image (INFO, INCL, Sjbz) and the
# dictionary they share (text1.iff).
minidjvu -i -m -p "$distinct" "${texts[@]}" index.djvu
echo '(page 0 0 2544 3300 (line 200 3000 2300 3100 (word 200 3000 500 3100 "Chapter") (word 600 3000 900 3100 "one")))' > text.txt
echo '(background #FFFFFF) (zoom page) (mode color)' > annotations.txt
for ((i = 1; i <= distinct; i++)); do
	c44 -slice 97 -dpi 100 "photo$i.ppm" "background$i.djvu"
	djvused "background$i.djvu" -e 'select 1; set-txt text.txt' -s
	"$corpus" merge "page$i.djvu" "text$i.djvu" "background$i.djvu"

	# A page of its own: its mask from cjb2, no dictionary to include.
	cjb2 "text$i.pbm" "mask$i.djvu"
	c44 -slice 97 -dpi 100 "photo$i.ppm" "alone$i.djvu"
	djvused "alone$i.djvu" -e 'select 1; set-ant annotations.txt; set-txt text.txt' -s
	"$corpus" merge "single$i.djvu" "mask$i.djvu" "alone$i.djvu"
done

pages=()
singles=()
for ((i = 1; i <= distinct; i++)); do
	pages+=("page$i.djvu")
	singles+=("single$i.djvu")
done

# The direct writer makes the same bundle as djvm: checked on a few pages,
# which must render alike.
djvm -c small.djvu "${pages[@]}"
"$corpus" bundle "$distinct" 1 mine.djvu text1.iff "${pages[@]}"
for ((p = 1; p <= distinct; p++)); do
	ddjvu -format=pgm -scale=10 -page=$p small.djvu a.pgm
	ddjvu -format=pgm -scale=10 -page=$p mine.djvu b.pgm
	cmp -s a.pgm b.pgm || { echo "make_corpus: page $p of the written bundle renders differently" >&2; exit 1; }
done

"$corpus" bundle 2000 1 ../book.djvu text1.iff "${pages[@]}"
"$corpus" bundle 2000 10 ../book10.djvu text1.iff "${pages[@]}"
"$corpus" copies 10000 ../pages "${singles[@]}"
cp single1.djvu ../one.djvu
echo "$recipe" > ../recipe
