#!/bin/bash
# The tests' pseudo-language, en-XA: every message of the page's template
# marked ⟦ ⟧ and made 40% longer (words of ~ after it), its {places} kept,
# so that a word of the page's own that escapes translation shows unmarked,
# and one cut off or overflowing its box shows too.
#
# usage: bash tests/pseudo_language.sh TEMPLATE OUTPUT.po
set -eu
template=$1 out=$2
# msgfilter hands each translation to awk on its own, without its line end.
msgen "$template" |
	sed -e 's/^"Language: \\n"$/"Language: en_XA\\n"/' \
		-e 's/^"Plural-Forms: nplurals=INTEGER; plural=EXPRESSION;\\n"$/"Plural-Forms: nplurals=2; plural=(n != 1);\\n"/' \
		-e '/^#, fuzzy$/d' |
	msgfilter --keep-header --no-wrap -o "$out" awk '
		{ text = (NR > 1 ? text "\n" : "") $0 }
		END {
			pad = ""
			for (i = 0; i < int(length(text) * 0.4 + 0.999); i++)
				pad = pad (i % 5 == 0 ? " " : "~")
			printf "⟦%s%s⟧", text, pad
		}'
