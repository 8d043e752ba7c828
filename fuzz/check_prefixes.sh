#!/bin/bash
# Runs levelcap-check over every prefix of FILE, as a download cut short
# leaves it. The sweep's length follows the machine's load, hundreds of
# short runs; what bounds it is its work: each prefix gets a minute, time
# enough on any machine for a run that ends, and a run that hangs fails the
# sweep there.
#
# usage: check_prefixes.sh LEVELCAP-CHECK LEVELCAP FILE
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((n = 0; n < $(stat -c %s "$3"); n++)); do
	head -c "$n" "$3" > "$work/prefix.djvu"
	timeout 60 "$1" "$2" "$work/prefix.djvu" || { echo "FAIL: the first $n bytes of $3" >&2; exit 1; }
done
echo "ok: every prefix of $3"
