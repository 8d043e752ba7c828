#!/bin/bash
# levelcap-check must catch a tool that breaks any one of its promises: each
# row below is a stand-in for the tool, run on a page at version 280 (INFO at
# 16, bytes 0x18 0x01 at 28 and 29), that the checker must reject with abort().
#
# usage: broken_tools.sh LEVELCAP-CHECK LEVELCAP
set -eu
check=$1 levelcap=$2
page=$(dirname "$0")/seeds/high-byte.djvu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name@body of the stand-in ("$f" is the file it is given, $lc the real
# tool)@the checker's report[@another file to give it, for printf].
rows=$(cat <<'ROWS'
ends with status 1@exit 1@exit status 1 (report: )
ends with status 10 and no report@exit 10@status 10 without a report: 
ends with status 0 and a report@"$lc" "$f"; echo "levelcap: oops" >&2@status 0 with a report: levelcap: oops
dies by a signal@"$lc" "$f"; kill -SEGV $$@exit status 139 (report: )
grows the file@"$lc" "$f"; printf x >> "$f"@length 34 became 35
changes a byte outside INFO@"$lc" "$f"; printf X | dd of="$f" conv=notrunc status=none@byte 0 changed outside the version bytes of an INFO chunk
writes the target after the version@"$lc" "$f"; printf '\x16' | dd of="$f" bs=1 seek=30 conv=notrunc status=none@byte 30 changed outside the version bytes of an INFO chunk
writes the version of an INFO chunk too short for one@printf '\x16\x00' | dd of="$f" bs=1 seek=28 conv=notrunc status=none@byte 28 changed outside the version bytes of an INFO chunk@AT&TFORM\0\0\0\x16DJVUINFO\0\0\0\x04\0\x20\0\x10\x18\x01\x2c\x01\x16\0
writes the pad byte after an INFO chunk of 5 bytes@printf '\x16\x00' | dd of="$f" bs=1 seek=28 conv=notrunc status=none@byte 29 changed outside the version bytes of an INFO chunk@AT&TFORM\0\0\0\x16DJVUINFO\0\0\0\x05\0\x20\0\x10\x18\x01\x2c\x01\x16\0
writes another version@"$lc" --version=23 "$f" | sed 's/ 23$/ 22/'@the INFO chunk at 16 does not hold the target's bytes
lowers without a change line@"$lc" "$f" > /dev/null@0 change lines for 1 rewritten pages, or their versions or order differ
prints a line that changes nothing@echo "$f: converting version 280 to 22"@1 change lines for 0 rewritten pages, or their versions or order differ
prints a line with another version@"$lc" "$f" | sed 's/280/24/'@1 change lines for 1 rewritten pages, or their versions or order differ
prints a second line@"$lc" "$f"; echo "$f: converting version 280 to 22"@2 change lines for 1 rewritten pages, or their versions or order differ
prints the lines out of order@"$lc" "$f" | tac@2 change lines for 2 rewritten pages, or their versions or order differ@AT&TFORM\0\0\0\x40DJVMFORM\0\0\0\x16DJVUINFO\0\0\0\x0a\0\x20\0\x10\x18\0\x2c\x01\x16\0FORM\0\0\0\x16DJVUINFO\0\0\0\x0a\0\x20\0\x10\x19\0\x2c\x01\x16\0
prints a line on the second run too@"$lc" "$f" > /dev/null; echo "$f: converting version 280 to 22"@a second run ended otherwise: status 0, output */copy: converting version 280 to 22
ROWS
)

failures=0
while IFS='@' read -r name body expected input; do
	printf '#!/bin/bash\nlc=%q f=${@: -1}\n%s\n' "$levelcap" "$body" > "$work/tool"
	chmod +x "$work/tool"
	file=$page
	if [ -n "$input" ]; then
		file=$work/input
		# shellcheck disable=SC2059 # the row's bytes are a printf format
		printf "$input" > "$file"
	fi
	# The subshell keeps the notice of the abort in the report.
	status=0
	("$check" "$work/tool" "$file"; exit $?) > "$work/report" 2>&1 || status=$?
	report=$(grep -m 1 "^levelcap-check: " "$work/report" || true)
	report=${report#"levelcap-check: $file: "}
	# shellcheck disable=SC2053 # the expected report may hold a pattern
	if [ "$status" != 134 ] || [[ $report != $expected ]]; then
		echo "FAIL: $name: status $status, report $report" >&2
		failures=$((failures + 1))
	else
		echo "ok: $name"
	fi
done <<< "$rows"

# The real tool keeps every promise.
"$check" "$levelcap" "$page" || { echo "FAIL: the real tool" >&2; exit 1; }
[ "$failures" = 0 ]
