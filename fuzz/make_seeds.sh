#!/bin/bash
# The recipe of the seeds in fuzz/seeds: small documents from DjVuLibre's own
# encoders, and a few files built byte by byte for the corners of the walk.
#
# usage: make_seeds.sh FOLDER
set -eu
out=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A bitonal page with a diagonal (cjb2) and a small colour gradient (c44).
{
	echo P1; echo 32 16
	for ((y = 0; y < 16; y++)); do
		for ((x = 0; x < 32; x++)); do printf '%d ' $(( ((x / 4 + y / 4) % 2 == 0) || x == y )); done
		echo
	done
} > page.pbm
{
	echo P3; echo 16 8; echo 255
	for ((y = 0; y < 8; y++)); do
		for ((x = 0; x < 16; x++)); do echo "$((x * 16)) $((y * 32)) $(((x + y) * 8))"; done
	done
} > photo.ppm
echo '(page 0 0 32 16 (word 0 0 32 16 "hi"))' > text.txt
echo '(zoom page)' > annotations.txt

cjb2 page.pbm "$out/bitonal.djvu"
c44 photo.ppm "$out/photo.djvu"
# A bundle of both with hidden text, annotations and thumbnails.
djvm -c "$out/book.djvu" "$out/bitonal.djvu" "$out/photo.djvu"
djvused "$out/book.djvu" -s -e 'select 1; set-txt text.txt; set-ant annotations.txt; select; set-thumbnails 32'

# Built byte by byte: a page at version 24 without the marker, a page whose
# version's high byte is 0xFF (version 30), a page at version 0x0118, forms
# nested three deep, an odd-sized chunk before a page, a form that runs past
# the one around it into a page hidden in its ANTa chunk, and a page whose
# INFO chunk of 5 bytes (version 30, pad byte 1) is followed by one of 4.
info='INFO\0\0\0\x0a\0\x20\0\x10\x18\0\x2c\x01\x16\0'
printf "FORM\0\0\0\x16DJVU$info" > "$out/bare-page.djvu"
printf "AT&TFORM\0\0\0\x16DJVUINFO\0\0\0\x0a\0\x20\0\x10\x1e\xff\x2c\x01\x16\0" > "$out/high-ff.djvu"
printf "AT&TFORM\0\0\0\x16DJVUINFO\0\0\0\x0a\0\x20\0\x10\x18\x01\x2c\x01\x16\0" > "$out/high-byte.djvu"
printf "AT&TFORM\0\0\0\x2eDJVMFORM\0\0\0\x22DJVUFORM\0\0\0\x16DJVU$info" > "$out/nested.djvu"
printf "AT&TFORM\0\0\0\x1eDJVMFORM\0\0\0\x38DJVUANTa\0\0\0\x1azoom!!$info\0\0$info" > "$out/overrun.djvu"
printf "AT&TNOTE\0\0\0\x03abc\0FORM\0\0\0\x16DJVU$info" > "$out/odd-chunk.djvu"
printf "AT&TFORM\0\0\0\x1eDJVUINFO\0\0\0\x05\0\x20\0\x10\x1e\x01INFO\0\0\0\x04\0\x20\0\x10" > "$out/short-info.djvu"
