#!/bin/bash
# The page's words: the template web/po/levelcap.pot is what its modules
# say now (web/po/update.sh makes it), and each language's catalog holds a
# sure translation of every message of it and no other, its {places} the
# English text's (msgfmt --check), in that language's plural forms.
set -u
po=$(cd "$(dirname "$0")/../web/po" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

sh "$po/update.sh" "$work/levelcap.pot"
if ! diff -u "$po/levelcap.pot" "$work/levelcap.pot"; then
	echo "web/po/levelcap.pot is not what the page's modules say: run sh web/po/update.sh, then translate" >&2
	failed=1
fi

# The template's messages, and each catalog's, by their English text.
messages() {
	msgexec -i "$1" sh -c 'if [ "${MSGEXEC_PLURAL_FORM:-0}" = 0 ]; then printf "%s\n" "$MSGEXEC_MSGID"; fi' | sed 1d
}
messages "$po/levelcap.pot" > "$work/template"
count=$(wc -l < "$work/template")
codes=$(grep -v '^#' "$po/LINGUAS")
for code in $codes; do
	catalog=$po/$code.po
	# Its statistics alone, in English: every message translated.
	got=$(LC_ALL=C msgfmt --check --statistics -o /dev/null "$catalog" 2>&1)
	if [ "$got" != "$count translated messages." ]; then
		printf '%s: %s\n(want: %s translated messages.)\n' "$code.po" "$got" "$count" >&2
		failed=1
	fi
	if ! messages "$catalog" | diff -u "$work/template" - >&2; then
		echo "$code.po: its messages are not the template's: run sh web/po/update.sh" >&2
		failed=1
	fi
done
if [ "$failed" = 0 ]; then
	echo "the template is the page's words; $(echo $codes | wc -w) languages of $count messages each, complete"
fi
exit "$failed"
