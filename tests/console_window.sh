#!/bin/bash
# levelcap.exe in a console window of its own, as Explorer starts it (a
# double click, files dropped on its icon, "Send to"): it ends by saying that
# it is done or that it failed, and waits for a key before the window
# closes; after a folder it points to the README's folder recipe. Everywhere
# else it adds nothing and does not wait: a console shared with a shell,
# redirected standard streams, Wine's console on a Unix terminal. The status
# is the same either way, and what the window shows before those lines is
# what the Linux build prints for the same run.
#
# Wine gives a console a window only with a display: an X server of the
# test's own (Xvfb) is started for it. console_window.cpp, built here, makes
# the console, runs the tool in it, reads the window and types the key.
#
# usage: console_window.sh LEVELCAP LEVELCAP_EXE
set -eu
linux=$(realpath "$1")
windows=$(realpath "$2")
source=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
started=$SECONDS

# Wine as differential.sh sets it up, in the scratch folder.
source "$source/wine_env.sh"
xvfb=
trap 'stop_wine; [ -z "$xvfb" ] || kill "$xvfb" 2> /dev/null || true; rm -rf "$work"' EXIT

# The X server takes the first free display and writes its number; it
# listens on no network port, and on Linux's abstract socket alone, which
# leaves no socket file in /tmp.
exec {display_fd}> "$work/display"
Xvfb -displayfd "$display_fd" -nolisten tcp -nolisten unix -screen 0 1024x768x24 > "$work/xvfb.log" 2>&1 &
xvfb=$!
exec {display_fd}>&-
for ((i = 0; i < 100; i++)); do
	[ ! -s "$work/display" ] || break
	sleep 0.1
done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")

wineserver -p > "$work/wineserver.log" 2>&1
wineboot -i > "$work/wineboot.log" 2>&1
x86_64-w64-mingw32-g++ -O2 -Wall -Wextra -static -o "$work/console_window.exe" "$source/console_window.cpp" -lshell32 \
	-luser32
echo "Wine, Xvfb on $DISPLAY and the helper ready in $((SECONDS - started)) s"

failures=0
fail() {
	echo "FAIL: $*"
	failures=$((failures + 1))
}

done_line='levelcap: Done. Press a key to close this window.'
failed_line='levelcap: Failed. Press a key to close this window.'
folder_line='levelcap: For the files in a folder, see "Over a folder" in README.txt.'
# A page at version 25.
page='AT&TFORM\0\0\0\x16DJVUINFO\0\0\0\x0a\0\x64\0\x32\x19\0\x2c\x01\x16\0'

# Text as a window shows it: no blank lines at its end.
trim() {
	sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
}

# check TITLE own|hidden|shared STREAMS WAIT ARG...: the files of the case
# are in $work/before. The Linux build runs on a copy of them, the Windows
# build in the window on another; WAIT names the window's last line, and
# lines the window adds above it (a file, $work/added), or is "no". With
# $during set (arguments), a second run with those arguments goes while the
# window waits, after the first on Linux. Compared whole: the status, what
# the window shows, the redirected streams and every file.
check() {
	local title=$1 mode=$2 streams=$3 wait=$4
	shift 4
	local case=$work/case
	rm -rf "$case"
	mkdir -p "$case"
	cp -a "$work/before" "$case/linux"
	cp -a "$work/before" "$case/windows"
	local linux_status=0 during_status=0
	(cd "$case/linux" && exec "$linux" "$@" > ../linux.out 2> ../linux.err < /dev/null) || linux_status=$?
	if [ -n "$during" ]; then
		# shellcheck disable=SC2086
		(cd "$case/linux" && exec "$linux" $during > /dev/null 2>&1 < /dev/null) || during_status=$?
	fi

	# The window shows the streams left on the console, output before
	# error (no case writes to both in turn), then the lines it adds.
	{
		[ "${streams:1:1}" = f ] || cat "$case/linux.out"
		[ "${streams:2:1}" = f ] || cat "$case/linux.err"
	} > "$case/expected"
	local prompt=
	if [ "$wait" = no ]; then
		trim < "$case/expected" > "$case/expected.trimmed"
		mv "$case/expected.trimmed" "$case/expected"
	else
		prompt=$wait
		cat "$work/added" >> "$case/expected"
		printf '%s\n' "$wait" >> "$case/expected"
	fi
	{
		printf 'status %s\nwaited %s\n' "$linux_status" "$([ "$wait" = no ] && echo no || echo yes)"
		[ -z "$during" ] || printf 'during %s\n' "$during_status"
		cat "$case/expected"
	} > "$case/report.expected"

	local status=0
	(cd "$case/windows" && CONSOLE_WINDOW_DURING=${during:+\"$(winepath -w "$windows")\" $during} \
		timeout 300 wine "$work/console_window.exe" "$mode" "$streams" "$prompt" "$windows" "$@" \
		> ../report 2> ../helper.err < /dev/null) || status=$?
	local ok=true
	if [ "$status" != 0 ]; then
		fail "$title: the helper ended with status $status: $(cat "$case/helper.err")"
		return
	fi
	cmp -s "$case/report" "$case/report.expected" ||
		{ fail "$title: the window: $(diff "$case/report.expected" "$case/report")"; ok=false; }
	if [ "${streams:1:1}" = f ]; then
		cmp -s "$case/windows/out.txt" "$case/linux.out" || { fail "$title: standard output differs"; ok=false; }
		rm "$case/windows/out.txt"
	fi
	if [ "${streams:2:1}" = f ]; then
		cmp -s "$case/windows/err.txt" "$case/linux.err" || { fail "$title: standard error differs"; ok=false; }
		rm "$case/windows/err.txt"
	fi
	diff -r "$case/linux" "$case/windows" > "$case/files.diff" 2>&1 ||
		{ fail "$title: files differ: $(head -c 300 "$case/files.diff")"; ok=false; }
	if $ok; then echo "ok: $title"; fi
}

# before FILE...: a fresh set of files for the next case: a lowered page
# p.djvu, a damaged file bad.djvu, an empty folder pages.djvu.
before() {
	rm -rf "$work/before"
	mkdir -p "$work/before"
	printf "$page" > "$work/before/p.djvu"
	printf 'AT' > "$work/before/bad.djvu"
	mkdir "$work/before/pages.djvu"
}

# A console of its own: the tool waits.
during=
: > "$work/added"
before
check "own window, a page lowered: done" own ccc "$done_line" p.djvu
before
check "own window, no arguments (a double click): the usage, failed" own ccc "$failed_line"
before
check "own window, a failure after a page lowered: failed" own ccc "$failed_line" p.djvu bad.djvu
# A failure inside a file leaves it open and locked until the run ends; the
# waiting window has closed it, so that another run lowers it meanwhile.
before
printf 'AT' >> "$work/before/p.djvu"
during="--version=21 p.djvu"
check "own window, a failure inside a file: closed while the window waits" own ccc "$failed_line" p.djvu
during=
before
printf '%s\n' "$folder_line" > "$work/added"
check "own window, a folder dropped: the folder recipe, failed" own ccc "$failed_line" pages.djvu
before
check "own window, a file then a folder: the folder recipe, failed" own ccc "$failed_line" p.djvu pages.djvu

# A console of its own with a standard stream redirected or its window
# hidden, and a console shared with the program that started the tool:
# nothing added, no wait.
before
check "own window, standard output on a file" own cfc no p.djvu pages.djvu
before
check "own window, standard error on a file" own ccf no p.djvu pages.djvu
before
check "own window, standard input from NUL" own fcc no p.djvu pages.djvu
before
check "own window hidden" hidden ccc no p.djvu pages.djvu
before
check "shared window, a page lowered" shared ccc no p.djvu
before
check "shared window, a folder" shared ccc no pages.djvu
before
check "shared window, no arguments" shared ccc no

# Wine's console on a Unix terminal, as the other tests run the tool at a
# console: it has no window, and the tool adds nothing and does not wait,
# started alone or from cmd. What the terminal shows is what the Linux
# build shows there, once Wine's carriage returns and cursor codes are
# dropped.
for how in "" "cmd /c"; do
	before
	cp -a "$work/before" "$work/terminal-linux"
	mv "$work/before" "$work/terminal-windows"
	for side in linux windows; do
		tool=$(printf '%q' "$linux")
		[ "$side" = linux ] || tool="wine $how $(printf '%q' "$windows")"
		status=0
		timeout 120 script -qec "cd $(printf '%q' "$work/terminal-$side") && $tool p.djvu pages.djvu" /dev/null \
			< /dev/null > "$work/terminal-$side.typescript" || status=$?
		echo "$status" > "$work/terminal-$side.status"
		tr -d '\r' < "$work/terminal-$side.typescript" | sed 's/\x1b\[?25[lh]//g' > "$work/terminal-$side.text"
	done
	title="Wine's console on a terminal${how:+, from $how}: nothing added, no wait"
	if cmp -s "$work/terminal-linux.status" "$work/terminal-windows.status" &&
		cmp -s "$work/terminal-linux.text" "$work/terminal-windows.text" &&
		diff -r "$work/terminal-linux" "$work/terminal-windows" > /dev/null; then
		echo "ok: $title"
	else
		fail "$title: status $(cat "$work/terminal-windows.status"):" \
			"$(diff "$work/terminal-linux.text" "$work/terminal-windows.text" | head -c 500)"
	fi
	rm -rf "$work"/terminal-*
done

echo "$failures failures, $((SECONDS - started)) s"
[ "$failures" = 0 ]
