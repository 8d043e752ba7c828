#!/bin/bash
# Runs levelcap-check over every prefix of FILE, as a download cut short
# leaves it.
#
# usage: check_prefixes.sh LEVELCAP-CHECK LEVELCAP FILE
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((n = 0; n < $(stat -c %s "$3"); n++)); do
	head -c "$n" "$3" > "$work/prefix.djvu"
	"$1" "$2" "$work/prefix.djvu" || { echo "FAIL: the first $n bytes of $3" >&2; exit 1; }
done
echo "ok: every prefix of $3"
