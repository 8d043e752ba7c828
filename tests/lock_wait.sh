#!/bin/bash
# A run that finds its file locked by another program (here flock(1), as a
# script would hold it) waits until the lock is released, then lowers the
# file. With standard error on a terminal it says once that it waits; on a
# file or a pipe it adds nothing there. The run is seen waiting in
# /proc/locks before the lock is released.
#
# usage: lock_wait.sh LEVELCAP
set -eu
levelcap=$(realpath "$1")
work=$(mktemp -d)
trap 'touch "$work/release"; wait; rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

page='AT&TFORM\0\0\0\x16DJVUINFO\0\0\0\x0a\0\x64\0\x32\x19\0\x2c\x01\x16\0'
printf "${page/\\x19/\\x16}" > lowered.djvu

# hold: takes the lock on a.djvu and keeps it until the file release appears.
hold() {
	rm -f held release
	flock a.djvu sh -c 'touch held; until [ -e release ]; do sleep 0.05; done' &
	holder=$!
	until [ -e held ]; do sleep 0.05; done
}

# waiting_run: whether a run waits for the lock on a.djvu ("->" in
# /proc/locks marks a lock waited for, on the file's inode).
waiting_run() {
	local inode
	inode=$(stat -c %i a.djvu)
	for ((i = 0; i < 600; i++)); do
		grep -q -- "-> FLOCK .*:$inode " /proc/locks && return 0
		sleep 0.05
	done
	return 1
}

# On a terminal (script's): the line that says so, then, once the lock is
# released, the change line. A terminal ends lines with "\r\n".
printf "$page" > a.djvu
hold
status=0
script -qec "$(printf '%q' "$levelcap") a.djvu" /dev/null < /dev/null > typescript &
run=$!
waiting_run || fail "on a terminal: no run waits for the lock"
printf 'levelcap: Waiting for another program to release a.djvu\r\n' > waiting.expected
for ((i = 0; i < 600; i++)); do
	cmp -s typescript waiting.expected && break
	sleep 0.05
done
cmp -s typescript waiting.expected || fail "on a terminal, while waiting: $(cat -v typescript)"
cmp -s a.djvu <(printf "$page") || fail "on a terminal: a.djvu changed while the lock was held"
touch release
wait "$holder"
wait "$run" || status=$?
printf 'levelcap: Waiting for another program to release a.djvu\r\na.djvu: converting version 25 to 22\r\n' > typescript.expected
[ "$status" = 0 ] || fail "on a terminal: status $status"
cmp -s typescript typescript.expected || fail "on a terminal: $(cat -v typescript)"
cmp -s a.djvu lowered.djvu || fail "on a terminal: a.djvu not lowered"
echo "ok: on a terminal a run says it waits for the lock, then lowers the file"

# On files: nothing new on standard error.
printf "$page" > a.djvu
hold
status=0
"$levelcap" a.djvu > out.txt 2> err.txt < /dev/null &
run=$!
waiting_run || fail "on files: no run waits for the lock"
cmp -s a.djvu <(printf "$page") || fail "on files: a.djvu changed while the lock was held"
touch release
wait "$holder"
wait "$run" || status=$?
[ "$status" = 0 ] || fail "on files: status $status"
printf 'a.djvu: converting version 25 to 22\n' | cmp -s - out.txt || fail "on files: standard output: $(cat out.txt)"
[ ! -s err.txt ] || fail "on files: standard error: $(cat err.txt)"
cmp -s a.djvu lowered.djvu || fail "on files: a.djvu not lowered"
echo "ok: on files a run waits for the lock without a word, then lowers the file"
