#!/bin/bash
# The differential test of another build: the same cases through this
# machine's Linux build and through the other build, comparing the exit
# status, standard output, standard error and every byte of every file each
# run leaves (and its length). The other build is levelcap.exe under Wine
# (NAME windows), and with it, when given, its variant for the tests that
# takes every file for slow, in the same Wine prefix; or a static Linux
# build, for another processor under QEMU's user-mode emulator, given the
# binary directly.
#
# Then, for Windows, the Windows build alone where only it can show
# something: in a console, with two runs on one file, on a file another
# program holds open, and on documents made by DjVuLibre's encoders, checked
# by DjVuLibre's reader (real_documents.sh).
#
# usage: differential.sh LEVELCAP LEVELCAP_EXE LEVELCAP_CASES SOURCE_FOLDER windows [EVERY_FILE_SLOW_EXE]
#        differential.sh LEVELCAP STATIC_LEVELCAP LEVELCAP_CASES SOURCE_FOLDER PROCESSOR [EMULATOR]
set -eu
linux=$(realpath "$1")
make_cases=$(realpath "$3")
source=$(realpath "$4")
other_name=$5
work=$(mktemp -d)
started=$SECONDS

# The builds each case runs through besides Linux's.
sides=("$other_name")
if [ "$other_name" = windows ]; then
	windows=$(realpath "$2")
	other=(wine "$windows")
	label=Windows
	if [ $# -ge 6 ]; then
		every_file_slow=$(realpath "$6")
		sides+=(windows-every-file-slow)
	fi
	# Wine in the scratch folder (wine_env.sh). One persistent server serves
	# every run: Wine's servers can outlive a run and hold its pipes open,
	# so every run's output goes to files, and the server is stopped at the
	# end.
	source "$(dirname "$0")/wine_env.sh"
	trap 'stop_wine; rm -rf "$work"' EXIT
	wineserver -p > "$work/wineserver.log" 2>&1
	wineboot -i > "$work/wineboot.log" 2>&1
	echo "Wine ready in $((SECONDS - started)) s"
else
	other=("$(realpath "$2")")
	label="the $other_name build"
	trap 'rm -rf "$work"' EXIT
	if [ $# -ge 6 ]; then
		# QEMU is given the binary itself: no binfmt_misc entry is needed.
		[ -x "$6" ] || { echo "FAIL: no emulator for $other_name ($6): install qemu-user"; exit 1; }
		other=("$6" "${other[@]}")
		echo "$other_name build: $(file -b "${other[1]}" | cut -d, -f1-2), run by $6 ($("$6" --version | head -n 1))"
	fi
	# What runs on the native build alone, and why.
	for skipped in \
		"the unit, death and command-line tests: GoogleTest programs built for this machine; their cases run here" \
		"Memcheck: Valgrind runs only this machine's programs, and cannot replace a static program's allocator" \
		"the sanitizers: AddressSanitizer does not link statically" \
		"AFL++: it instruments programs built for this machine with its own compiler"; do
		echo "skipped for the $other_name build: $skipped"
	done
fi

# A run that hangs fails instead of stalling the test.
run_timeout=300

# Every build says the same for the same cause: a folder is "Is a
# directory" on Windows too, and lines end with a bare "\n" in both.

cases=$work/cases
mkdir "$cases"
"$make_cases" "$cases"

# new_case TITLE ARG...: a case made here; its files go in the folder it
# prints, before/.
new_case() {
	local folder
	folder=$cases/$(printf '%03d' "$(find "$cases" -mindepth 1 -maxdepth 1 | wc -l)")
	mkdir -p "$folder/before"
	printf '%s' "$1" > "$folder/title"
	shift
	printf 'usual' > "$folder/streams"
	if [ $# -gt 0 ]; then printf '%s\0' "$@"; fi > "$folder/args"
	echo "$folder/before"
}

# A page at version 25, as printf writes it.
page='AT&TFORM\0\0\0\x16DJVUINFO\0\0\0\x0a\0\x64\0\x32\x19\0\x2c\x01\x16\0'

# The fuzz seeds, small documents from DjVuLibre's encoders among them, and
# the regression files, each on its own at three targets.
for file in "$source"/fuzz/seeds/*.djvu "$source"/fuzz/regressions/*.djvu; do
	for target in 19 22 25; do
		before=$(new_case "fuzz: $(basename "$file") at $target" "--version=$target" "$(basename "$file")")
		cp "$file" "$before/"
	done
done
# Standard output on a full disk (/dev/full): under Wine the C runtime's
# printf and fflush report success there, while WriteFile on the handle,
# which the tool calls, fails.
before=$(new_case "standard output on a full disk" a.djvu b.djvu)
printf 'AT&T' > "$before/a.djvu"
printf "$page" > "$before/b.djvu"
printf 'stdout_full' > "${before%/before}/streams"
# A folder, as a drop on the icon names it, with a trailing slash, and the
# current one: "Is a directory" from both builds.
before=$(new_case "a folder named like a DjVu file" pages.djvu)
mkdir "$before/pages.djvu"
before=$(new_case "a folder named with a trailing slash" pages.djvu/)
mkdir "$before/pages.djvu"
before=$(new_case "the current folder" .)
# A name of more than 260 characters, through folders with long titles.
folders=$(printf 'Том %d, с очень длинным названием/' 1 2 3 4 5 6 7 8 9)
before=$(new_case "a name of more than 260 characters" "${folders}книга.djvu")
mkdir -p "$before/$folders"
printf "$page" > "$before/${folders}книга.djvu"

# run SIDE CASE: runs one build in a copy of the case's files, keeping its
# status, output and error beside them.
run() {
	local side=$1 case=$2
	local tool=("$linux")
	[ "$side" = linux ] || tool=("${other[@]}")
	[ "$side" != windows-every-file-slow ] || tool=(wine "$every_file_slow")
	local args=()
	mapfile -d '' -t args < "$case/args"
	cp -a --sparse=always "$case/before" "$case/$side"
	: > "$case/$side.out"
	local status=0
	(
		cd "$case/$side"
		out=$case/$side.out err=$case/$side.err
		command=(timeout "$run_timeout" "${tool[@]}" "${args[@]}")
		case $(cat "$case/streams") in
		usual) "${command[@]}" > "$out" 2> "$err" < /dev/null ;;
		stdin_closed) "${command[@]}" > "$out" 2> "$err" <&- ;;
		stdout_closed) "${command[@]}" >&- 2> "$err" < /dev/null ;;
		stderr_closed) : > "$err"; "${command[@]}" > "$out" 2>&- < /dev/null ;;
		stdout_full) "${command[@]}" > /dev/full 2> "$err" < /dev/null ;;
		stdout_broken_pipe)
			# A pipe whose reader has ended before the run starts.
			exec {pipe}> >(exit 0)
			wait $!
			"${command[@]}" >&"$pipe" 2> "$err" < /dev/null
			;;
		esac
	) || status=$?
	echo "$status" > "$case/$side.status"
}

failures=0
fail() {
	echo "FAIL: $*"
	failures=$((failures + 1))
}

# compare CASE SIDE: what the runs of Linux's build and of SIDE did, whole.
compare() {
	local case=$1 side=$2 title
	title=$(cat "$case/title")
	[ "$side" = "$other_name" ] || title="$title, $side"
	local ok=true
	cmp -s "$case/linux.status" "$case/$side.status" ||
		{ fail "$title: status $(cat "$case/linux.status") on Linux, $(cat "$case/$side.status") from $label"; ok=false; }
	cmp -s "$case/linux.out" "$case/$side.out" ||
		{ fail "$title: standard output differs: $(cmp "$case/linux.out" "$case/$side.out" 2>&1 | head -c 300)"; ok=false; }
	cmp -s "$case/linux.err" "$case/$side.err" ||
		{ fail "$title: standard error differs: $(diff "$case/linux.err" "$case/$side.err" | head -c 500)"; ok=false; }
	# Every file, its name, its length and every byte; the holes of a
	# sparse file are not read.
	"$make_cases" --same "$case/linux" "$case/$side" > "$case/files.diff" 2>&1 ||
		{ fail "$title: files differ: $(head -c 500 "$case/files.diff")"; ok=false; }
	if $ok; then echo "ok: $title"; fi
	rm -rf "${case:?}/$side"
}

for case in "$cases"/*/; do
	case=${case%/}
	run linux "$case"
	for side in "${sides[@]}"; do
		run "$side" "$case"
		compare "$case" "$side"
	done
	rm -rf "$case/linux"
done

finish() {
	echo "$(find "$cases" -mindepth 1 -maxdepth 1 | wc -l) cases, $failures failures, $((SECONDS - started)) s"
	[ "$failures" = 0 ]
}

# What follows only the Windows build can show.
if [ "$other_name" != windows ]; then
	finish
	exit
fi

# A console: the Windows build writes characters there (WriteConsoleW),
# which Wine's console shows on its terminal in UTF-8; the Linux build
# writes the bytes. On a terminal made by script both show the same text,
# once the terminal's carriage returns and the cursor codes of Wine's
# console are dropped.
console=$work/console
mkdir -p "$console/linux" "$console/windows"
names=("Книга первая.djvu" "書籍 一.djvu" "Βιβλίο δεύτερο.djvu" "naïve ü.djvu")
for side in linux windows; do
	for name in "${names[@]}"; do printf "$page" > "$console/$side/$name"; done
	tool=$(printf '%q' "$linux")
	[ "$side" = linux ] || tool="wine $(printf '%q' "$windows")"
	command="cd $(printf '%q' "$console/$side") && $tool $(printf '%q ' "${names[@]}") missing.djvu"
	status=0
	timeout "$run_timeout" script -qec "$command" /dev/null < /dev/null > "$console/$side.typescript" || status=$?
	echo "$status" > "$console/$side.status"
	tr -d '\r' < "$console/$side.typescript" | sed 's/\x1b\[?25[lh]//g' > "$console/$side.text"
done
if cmp -s "$console/linux.status" "$console/windows.status" && cmp -s "$console/linux.text" "$console/windows.text" &&
	diff -r "$console/linux" "$console/windows" > /dev/null; then
	echo "ok: a console shows the names in any script as the Linux build's terminal does"
else
	fail "console: $(diff "$console/linux.text" "$console/windows.text" | head -c 500)"
fi

# Two runs on one file take turns. The first, to 23, holds the lock while
# its output stalls on a pipe that is read only later; the second, to 22,
# starts once the first has lowered a page, and must wait for the whole
# first run: then the first lowers every page from 24 and the second every
# page from 23. Without the lock the second would find pages still at 24.
turns=$work/turns
mkdir -p "$turns"
cp "$cases"/*/before/bundle.djvu "$turns/book.djvu" 2> /dev/null ||
	fail "two runs on one file: no bundle among the cases"
# The file as a single run to 22 leaves it.
cp "$turns/book.djvu" "$turns/expected.djvu"
"$linux" "$turns/expected.djvu" > /dev/null
pages=65535
mkfifo "$turns/pipe"
exec {reader}<> "$turns/pipe"
(cd "$turns" && exec timeout "$run_timeout" wine "$windows" --version=23 book.djvu > pipe 2> first.err) &
first=$!
# The first page's version byte, at 4 + 12 + 8 + the directory + 8 + 12 + 4.
offset=$((4 + 12 + 8 + 3 + 4 * pages + 1 + 8 + 12 + 4))
for ((i = 0; i < 600; i++)); do
	[ "$(od -An -tu1 -j "$offset" -N1 "$turns/book.djvu" | tr -d ' ')" = 23 ] && break
	sleep 0.1
done
(cd "$turns" && exec timeout "$run_timeout" wine "$windows" book.djvu > second.out 2> second.err) &
second=$!
# Time enough for a second run without the lock to lower every page.
sleep 3
line="book.djvu: converting version 24 to 23"
timeout 120 head -c $((pages * (${#line} + 1))) <&"$reader" > "$turns/first.out" || true
first_status=0 second_status=0
wait "$first" || first_status=$?
wait "$second" || second_status=$?
exec {reader}<&-
expected_first=$(for ((i = 0; i < pages; i++)); do echo "$line"; done)
expected_second=${expected_first//24 to 23/23 to 22}
if [ "$first_status $second_status" = "0 0" ] && [ "$(cat "$turns/first.out")" = "$expected_first" ] &&
	[ "$(cat "$turns/second.out")" = "$expected_second" ] && [ ! -s "$turns/first.err" ] && [ ! -s "$turns/second.err" ] &&
	cmp -s "$turns/book.djvu" "$turns/expected.djvu"; then
	echo "ok: two runs on one file take turns"
else
	fail "two runs on one file: statuses $first_status $second_status; lines of the first:" \
		"$(sort "$turns/first.out" | uniq -c | tr '\n' ';') of the second: $(sort "$turns/second.out" | uniq -c | tr '\n' ';')" \
		"$(cat "$turns/first.err" "$turns/second.err")"
fi

# Another program holding the file: one that shares it with nobody keeps
# the tool out, with "Permission denied" as Windows' C runtime says for a
# sharing violation; one that shares it lets the tool lower it. hold.exe
# opens the file so, says so by making NAME.held, and keeps it open until
# NAME.done appears. With "lock" it shares the file and locks it whole, as
# programs do with the largest range LockFileEx takes.
held=$work/held
mkdir -p "$held"
cat > "$held/hold.c" << 'EOF'
#include <windows.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
	char marker[MAX_PATH];
	if (argc != 3)
		return 2;
	DWORD sharing = strcmp(argv[2], "none") == 0 ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
	HANDLE file = CreateFileA(argv[1], GENERIC_READ, sharing, NULL, OPEN_EXISTING, 0, NULL);
	if (file == INVALID_HANDLE_VALUE)
		return 1;
	OVERLAPPED whole = {0};
	if (strcmp(argv[2], "lock") == 0 && !LockFileEx(file, 0, 0, MAXDWORD, MAXDWORD, &whole))
		return 1;
	snprintf(marker, sizeof marker, "%s.held", argv[1]);
	CloseHandle(CreateFileA(marker, GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL));
	snprintf(marker, sizeof marker, "%s.done", argv[1]);
	for (int i = 0; i < 1200 && GetFileAttributesA(marker) == INVALID_FILE_ATTRIBUTES; i++)
		Sleep(50);
	CloseHandle(file);
	return 0;
}
EOF
x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -static -o "$held/hold.exe" "$held/hold.c"
for sharing in none all; do
	printf "$page" > "$held/$sharing.djvu"
	(cd "$held" && exec timeout 120 wine hold.exe "$sharing.djvu" "$sharing" > /dev/null 2>&1) &
	holder=$!
	for ((i = 0; i < 600; i++)); do
		[ ! -e "$held/$sharing.djvu.held" ] || break
		sleep 0.1
	done
	status=0
	(cd "$held" && timeout "$run_timeout" wine "$windows" "$sharing.djvu" > "$sharing.out" 2> "$sharing.err" < /dev/null) ||
		status=$?
	echo "$status" > "$held/$sharing.status"
	touch "$held/$sharing.djvu.done"
	wait "$holder" || fail "held by another program: hold.exe failed"
done
printf '10\n' > "$held/none.status.expected"
: > "$held/none.out.expected"
printf 'levelcap: Cannot open djvu file.: none.djvu: : Permission denied\n\n' > "$held/none.err.expected"
printf "$page" > "$held/none.djvu.expected"
printf '0\n' > "$held/all.status.expected"
printf 'all.djvu: converting version 25 to 22\n' > "$held/all.out.expected"
: > "$held/all.err.expected"
printf "${page/\\x19/\\x16}" > "$held/all.djvu.expected"
for sharing in none all; do
	ok=true
	for what in status out err djvu; do
		cmp -s "$held/$sharing.$what" "$held/$sharing.$what.expected" ||
			{ fail "held by another program sharing $sharing: $what: $(head -c 300 "$held/$sharing.$what")"; ok=false; }
	done
	if $ok; then echo "ok: a file held by another program sharing $sharing"; fi
done

# A program holding the whole file locked keeps the tool waiting, since
# Windows would refuse its reads and writes meanwhile (Wine does not, so the
# file unchanged while the lock is held shows the wait). At a console the
# tool says that it waits; with its standard error on a file it says
# nothing.
started_hold() {
	rm -f "$held/locked.djvu.held" "$held/locked.djvu.done"
	printf "$page" > "$held/locked.djvu"
	(cd "$held" && exec timeout 120 wine hold.exe locked.djvu lock > /dev/null 2>&1) &
	holder=$!
	for ((i = 0; i < 600; i++)); do
		[ ! -e "$held/locked.djvu.held" ] || break
		sleep 0.1
	done
}
waiting='levelcap: Waiting for another program to release locked.djvu'
lowered='locked.djvu: converting version 25 to 22'
started_hold
(cd "$held" && timeout "$run_timeout" script -qec "wine $(printf '%q' "$windows") locked.djvu" /dev/null < /dev/null > console.typescript) &
run=$!
for ((i = 0; i < 600; i++)); do
	[ "$(tr -d '\r' < "$held/console.typescript" 2> /dev/null | sed 's/\x1b\[?25[lh]//g')" = "$waiting" ] && break
	sleep 0.1
done
cmp -s "$held/locked.djvu" <(printf "$page") || fail "a whole-file lock, at a console: the file changed while it was held"
touch "$held/locked.djvu.done"
wait "$holder" || fail "a whole-file lock: hold.exe failed"
status=0
wait "$run" || status=$?
console_text=$(tr -d '\r' < "$held/console.typescript" | sed 's/\x1b\[?25[lh]//g')
if [ "$status" = 0 ] && [ "$console_text" = "$waiting"$'\n'"$lowered" ] && cmp -s "$held/locked.djvu" "$held/all.djvu.expected"; then
	echo "ok: at a console, a run says it waits for a program holding the whole file locked, then lowers it"
else
	fail "a whole-file lock, at a console: status $status, console: $(cat -v "$held/console.typescript")"
fi
started_hold
(cd "$held" && exec timeout "$run_timeout" wine "$windows" locked.djvu > locked.out 2> locked.err < /dev/null) &
run=$!
sleep 3
cmp -s "$held/locked.djvu" <(printf "$page") || fail "a whole-file lock, on files: the file changed while it was held"
touch "$held/locked.djvu.done"
wait "$holder" || fail "a whole-file lock: hold.exe failed"
status=0
wait "$run" || status=$?
if [ "$status" = 0 ] && [ "$(cat "$held/locked.out")" = "$lowered" ] && [ ! -s "$held/locked.err" ] &&
	cmp -s "$held/locked.djvu" "$held/all.djvu.expected"; then
	echo "ok: on files, a run waits for a program holding the whole file locked without a word, then lowers it"
else
	fail "a whole-file lock, on files: status $status, output $(cat "$held/locked.out"), error $(cat "$held/locked.err")"
fi

# Names that Windows takes for devices, with or without an extension, open
# the device and not the file of that name: refused as a pipe is, the file
# untouched. The Linux build opens the file.
devices=$work/devices
mkdir -p "$devices"
for name in nul.djvu NUL aux.djvu com1.djvu; do
	printf "$page" > "$devices/$name"
	status=0
	(cd "$devices" && timeout "$run_timeout" wine "$windows" "$name" > out.txt 2> err.txt < /dev/null) || status=$?
	printf 'levelcap: Cannot seek through file.: %s: : Invalid argument\n\n' "$name" > "$devices/err.expected"
	if [ "$status" = 10 ] && [ ! -s "$devices/out.txt" ] && cmp -s "$devices/err.txt" "$devices/err.expected" &&
		cmp -s "$devices/$name" <(printf "$page"); then
		echo "ok: $name names a device: refused, the file of that name untouched"
	else
		fail "device name $name: status $status, output $(cat "$devices/out.txt"), error $(cat "$devices/err.txt")"
	fi
done

# A long name already in device or long form, written with forward slashes
# as scripts may write it, is taken as it is.
long=$work/long/${folders%/}
mkdir -p "$long"
for prefix in '//?/Z:' '//./Z:'; do
	printf "$page" > "$long/книга.djvu"
	name=$prefix$long/книга.djvu
	status=0
	(cd "$work" && timeout "$run_timeout" wine "$windows" "$name" > long.out 2> long.err < /dev/null) || status=$?
	if [ "$status" = 0 ] && [ "$(cat "$work/long.out")" = "$name: converting version 25 to 22" ] && [ ! -s "$work/long.err" ] &&
		cmp -s "$long/книга.djvu" "$held/all.djvu.expected"; then
		echo "ok: a long name of ${#name} characters written as $prefix... is opened as it is"
	else
		fail "a long name written as $prefix...: status $status, error $(cat "$work/long.err")"
	fi
done

# Documents made by DjVuLibre's encoders, lowered by the Windows build and
# checked with DjVuLibre's reader.
printf '#!/bin/sh\nexec wine %q "$@"\n' "$windows" > "$work/levelcap-wine"
chmod +x "$work/levelcap-wine"
bash "$source/tests/real_documents.sh" "$work/levelcap-wine" || fail "real documents through the Windows build"

finish
