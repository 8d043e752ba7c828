#!/bin/sh
# Makes the template of the page's words, web/po/levelcap.pot, from the
# page's modules, and brings each language's catalog up to it: run it after
# the page's words change, then translate what it marks.
#
# usage: sh web/po/update.sh            the template, and every catalog
#        sh web/po/update.sh TEMPLATE   the template alone, into TEMPLATE
#
# A message is the English text of a call of _ or ngettext. A {name} in a
# message is a place the page fills: every message with one is marked
# python-brace-format, whose rules are the page's, so that msgfmt --check
# refuses a translation that leaves one out or adds one.
set -eu
po=$(cd "$(dirname "$0")" && pwd)
web=$(dirname "$po")
template=${1:-$po/levelcap.pot}
made=$(mktemp)
trap 'rm -f "$made"' EXIT
cd "$web"
# In the order of the files' names, each message where it is first used;
# the file alone as its place (line numbers would change with every edit).
LC_ALL=C xgettext --language=JavaScript --from-code=UTF-8 --keyword= --keyword=_ --keyword=ngettext:1,2 \
	--add-comments=TRANSLATORS: --add-location=file --package-name=levelcap --no-wrap \
	-o - $(LC_ALL=C ls ./*.js) |
	# No date: the template changes only when the words do.
	sed '/^"POT-Creation-Date: /d' |
	awk 'BEGIN { RS = ""; ORS = "\n\n" }
		/\nmsgid(_plural)? "[^\n]*\{[A-Za-z_]+\}/ {
			if ($0 ~ /\n#, /)
				sub(/\n#, /, "\n#, python-brace-format, ")
			else
				sub(/\nmsgid /, "\n#, python-brace-format\nmsgid ")
		}
		{ print }' | sed '$d' > "$made"
cp "$made" "$template"
[ $# -eq 0 ] || exit 0
for code in $(grep -v '^#' "$po/LINGUAS"); do
	msgmerge --quiet --update --backup=none --no-wrap "$po/$code.po" "$template"
done
