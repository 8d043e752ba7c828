#!/bin/bash
# The list of readers and their targets is kept once, in doc/readers.tsv;
# the README, the manual and the two READMEs of the archives carry copies
# of it, each in its own form, and the page a list to choose from.
#
# usage: bash doc/readers.sh write          rewrites each copy from the list
#        bash doc/readers.sh check          fails, showing the difference,
#                                           when a copy, or the page's list
#                                           (web/readers.js), is not the list
#
# In README.md and the manual a copy lies between two comment lines; in the
# plain-text READMEs, which users read as they are, it is the lines after
# the line that introduces it, up to the first empty line.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
list=$top/doc/readers.tsv
text_intro='Find your reader by its name and version (in brackets: where it shows it):'

# rows: the list's lines, without its comments.
rows() { grep -v -e '^#' -e '^$' "$list"; }

# The refusal in words: "25 and above", or the list's own sentence; a
# sentence's end.
refusal_awk='function refusal(r) { return r ~ /^[0-9]+$/ ? r " and above" : r }
	function end(s) { return s ~ /[.]"?$/ ? s : s "." }'

markdown() {
	echo '| your reader (where it shows its version) | it refuses pages of version | the target | what it shows when it refuses | source |'
	echo '|---|---|---|---|---|'
	rows | awk -F '\t' "$refusal_awk"'
		{ printf "| %s (%s) | %s | %s | %s | %s |\n", $1, $2, refusal($3), $5, $6, $7 }'
}

# mdoc takes a word of two letters such as "At" or "An" on a macro line for
# a macro: \& keeps it a word.
manual() {
	echo '.Bl -tag -width Ds'
	rows | awk -F '\t' "$refusal_awk"'
		{
			n = split($1 " (" $2 ")", words, " ")
			head = ".It"
			for (i = 1; i <= n; i++)
				head = head " " (words[i] ~ /^[A-Z][a-z]$/ ? "\\&" : "") words[i]
			print head
			print "Refuses: " end(refusal($3))
			print "Target: " end($5)
			print "It shows when it refuses: " end($6)
			print "Source: " end($7)
		}'
	echo '.El'
}

# Plain text, wrapped at 76 columns: the reader, then what to do, indented.
plain() {
	rows | awk -F '\t' "$refusal_awk"'
		function wrap(text, indent, first, width,    n, words, line, i) {
			n = split(text, words, " ")
			line = first
			for (i = 1; i <= n; i++) {
				if (line != first && length(line) + 1 + length(words[i]) > width) {
					print line
					line = indent
				}
				line = line (line == indent || line == first ? "" : " ") words[i]
			}
			print line
		}
		{
			wrap($1 " (" $2 ")", "      ", "  ", 76)
			wrap("Refuses: " end(refusal($3)) " Target: " end($5) " It shows when it refuses: " end($6) \
				" Source: " end($7), "      ", "      ", 76)
		}'
}

# The page's choices: "TARGET<tab>READER" for each reader in its list
# (web/readers.js, one reader a line), the first (the default) and the last
# (a target of your own) left out, as neither is a reader of the list.
page_choices() {
	sed -n 's/^\t\["\([0-9]*\)", _("\(.*\)")\],$/\1\t\2/p' "$top/web/readers.js" | sed '1d;$d'
}
list_choices() { rows | awk -F '\t' '{ print $4 "\t" $1 }'; }

# replace FILE BEGIN END: the file with the lines strictly between the line
# BEGIN and the line END (END empty: the first empty line) taken from the
# standard input.
replace() {
	# The lines come through the environment: awk -v would read the
	# manual's \" as an escape.
	begin=$2 end=$3 awk '
		BEGIN { begin = ENVIRON["begin"]; end = ENVIRON["end"]; copy = "/dev/stdin" }
		state == 1 && ($0 == end || (end == "" && $0 == "")) { state = 2 }
		state == 1 { next }
		{ print }
		state == 0 && $0 == begin { while ((getline line < copy) > 0) print line; state = 1 }
		END { if (state != 2) exit 1 }
	' "$1"
}

readme_begin='<!-- The readers: made from doc/readers.tsv by doc/readers.sh; edit them there. -->'
readme_end='<!-- End of the readers. -->'
man_begin='.\" The readers: made from doc/readers.tsv by doc/readers.sh; edit them there.'
man_end='.\" End of the readers.'

# made FILE: the file as the list makes it.
made() {
	case $1 in
	README.md) markdown | replace "$top/$1" "$readme_begin" "$readme_end" ;;
	man/levelcap.1) manual | replace "$top/$1" "$man_begin" "$man_end" ;;
	packaging/*.txt) plain | replace "$top/$1" "$text_intro" "" ;;
	esac
}
files=(README.md man/levelcap.1 packaging/README-linux.txt packaging/README-windows.txt)

case ${1:-} in
write)
	for file in "${files[@]}"; do
		made "$file" > "$top/$file.new" || { rm -f "$top/$file.new"; echo "$file: no place for the readers" >&2; exit 1; }
		mv "$top/$file.new" "$top/$file"
	done
	;;
check)
	failed=0
	for file in "${files[@]}"; do
		if ! made "$file" > /dev/null; then
			echo "$file: no place for the readers" >&2
			failed=1
		elif ! made "$file" | diff -u "$top/$file" - >&2; then
			echo "$file: the readers differ from doc/readers.tsv (bash doc/readers.sh write)" >&2
			failed=1
		fi
	done
	if ! diff -u <(page_choices) <(list_choices) >&2; then
		echo "web/readers.js: the page's list of readers differs from doc/readers.tsv" >&2
		failed=1
	fi
	exit "$failed"
	;;
*)
	echo "usage: bash doc/readers.sh write | check" >&2
	exit 2
	;;
esac
