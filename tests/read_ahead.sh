#!/bin/bash
# The helpers that read ahead of the walk on a slow file: what starts them,
# how much they read, and that nothing they meet reaches the run's report.
# Every run here is also compared whole (status, output, error, the file's
# bytes) with the same run of the tool on its own.
#
#   one pass     Bundles whose directories list files again and again, go
#                back, or point outside the bundle (the outer form, 65,535
#                times): the helpers read each listed file once at most (a
#                page of 30 bytes in two reads at most, an offset outside
#                the bundle never), counted with strace beside the reads of
#                the tool alone, which the build that reads every file ahead
#                makes too, and the two reads that find the directory.
#   slow reads   A read that is slow and that the system's cache could
#                not answer starts the helpers; one the cache answered does
#                not, however long it took, as on a busy machine (a shim
#                delays every read and answers for the system). The build
#                that takes every file for slow starts them on a file in the
#                cache. No outcome here depends on the machine's load.
#   thread limit With no thread to be had (run as nobody under
#                prlimit --nproc=1), the report carries the error of the
#                read that failed, or none, never that of the thread.
#
# usage: read_ahead.sh LEVELCAP LEVELCAP_EVERY_FILE_SLOW
set -eu
levelcap=$(realpath "$1")
every_file_slow=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# bundle NAME PAGES OFFSETS...: a bundle of PAGES pages of version 24
# (30 bytes each), whose directory lists the given offsets; "page:I" stands
# for the offset of page I.
bundle() {
	perl -e '
		my ($name, $pages, @listed) = @ARGV;
		my $page = "FORM" . pack("N", 22) . "DJVUINFO" . pack("N", 10) . pack("nnC6", 32, 16, 24, 0, 44, 1, 22, 0);
		my $size = 3 + 4 * @listed;
		my $first = 24 + $size + ($size & 1);
		my $dirm = "\x81" . pack("n", scalar @listed) .
			join("", map { pack("N", /^page:(\d+)$/ ? $first + 30 * $1 : $_) } @listed);
		$dirm .= "\0" if $size & 1;
		my $body = "DJVMDIRM" . pack("N", $size) . $dirm . $page x $pages;
		open(my $out, ">", $name) or die;
		print $out "AT&TFORM", pack("N", length $body), $body;
	' "$@"
}

# run TOOL NAME FILE [COMMAND...]: runs TOOL, through COMMAND, on a copy of
# FILE named file.djvu in the folder NAME, keeping there its status, output
# and error beside the copy.
run() {
	local tool=$1 name=$2 file=$3
	shift 3
	mkdir "$name"
	cp "$file" "$name/file.djvu"
	local status=0
	(cd "$name" && "$@" "$tool" file.djvu > out 2> err) || status=$?
	echo "$status" > "$name/status"
}

# same A B: the two runs gave the same status, output, error and bytes.
same() {
	for part in status out err file.djvu; do
		cmp -s "$1/$part" "$2/$part" || fail "$1 and $2 differ in their $part"
	done
}

# One pass.
pages=()
for ((rep = 0; rep < 3000; rep++)); do
	for ((i = 0; i < 20; i++)); do pages+=("page:$i"); done
done
bundle repeated.djvu 20 "${pages[@]}"
bundle outer.djvu 20000 $(yes 4 | head -n 65535)
for file in repeated:40 outer:0; do
	allowed=${file#*:}
	file=${file%:*}
	run "$levelcap" "$file.alone" "$file.djvu" strace -f -qq -e trace=pread64,preadv2 -o reads
	run "$every_file_slow" "$file.ahead" "$file.djvu" strace -f -qq -e trace=pread64,preadv2 -o reads
	same "$file.alone" "$file.ahead"
	# The tool alone asks the cache for its first reads (preadv2); one the
	# cache cannot answer is made again, and counted once.
	alone=$(grep -E 'pread64|preadv2' "$file.alone/reads" | grep -vc '= -1 ')
	ahead=$(grep -cE 'pread64|preadv2' "$file.ahead/reads")
	[ "$ahead" -le $((alone + 2 + allowed)) ] || fail "$file: $ahead reads with the helpers, $alone without"
done

# Slow reads, on a bundle of 24 pages, one cut short inside its directory
# and a file of 3 bytes: helpers are threads, counted as strace sees them
# made. A shim stands for the system: it makes every read slow (3 ms, as a
# share's round trip, or a processor's wait on a busy machine), answers a
# read of the cache alone as a share does (EAGAIN: not held), as a file
# system that cannot tell does (EOPNOTSUPP, as FUSE does), or from the cache
# itself, whatever file system the test runs on. Only a slow read the cache
# could not answer starts helpers; no answer leaves its error in a report:
# every run gives the bytes, output and status of a plain one. The build
# that takes every file for slow starts them without the shim.
cat > shim.c << 'SHIM'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
static ssize_t (*real_pread64)(int, void *, size_t, off_t);
static int cache_error;
__attribute__((constructor)) static void find_real(void)
{
	const char *cache = getenv("SHIM_CACHE");
	real_pread64 = (ssize_t (*)(int, void *, size_t, off_t))dlsym(RTLD_NEXT, "pread64");
	cache_error = strcmp(cache, "EAGAIN") == 0 ? EAGAIN : strcmp(cache, "EOPNOTSUPP") == 0 ? EOPNOTSUPP : 0;
}
static void slow(void)
{
	struct timespec wait = {0, 3000000};
	nanosleep(&wait, NULL);
}
ssize_t pread64(int fd, void *buf, size_t count, off_t offset)
{
	slow();
	return real_pread64(fd, buf, count, offset);
}
ssize_t preadv64v2(int fd, const struct iovec *vector, int count, off_t offset, int flags)
{
	slow();
	if (count != 1 || !(flags & RWF_NOWAIT)) {
		errno = EINVAL;
		return -1;
	}
	if (cache_error != 0) {
		errno = cache_error;
		return -1;
	}
	return real_pread64(fd, vector->iov_base, vector->iov_len, offset);
}
ssize_t preadv2(int fd, const struct iovec *vector, int count, off_t offset, int flags)
{
	return preadv64v2(fd, vector, count, offset, flags);
}
SHIM
cc -shared -fPIC -O2 -o shim.so shim.c -ldl
pages=()
for ((i = 0; i < 24; i++)); do pages+=("page:$i"); done
bundle small.djvu 24 "${pages[@]}"
printf 'AT&TFORM\0\0\0\x32DJVMDIRM\0\0\0\x07\x81\0\x01\0\0\0\x20\0FORM\0\0' > cut.djvu
printf 'AT&' > tiny.djvu
# threads TOOL NAME FILE [COMMAND...]: run, with the threads made counted.
threads() {
	local tool=$1 name=$2 file=$3
	shift 3
	run "$tool" "$name" "$file" strace --seccomp-bpf -f -qq -e trace=clone,clone3 -o threads "$@"
	# env itself starts no thread: every clone is the tool's.
	started=$(grep -c clone "$name/threads" || true)
}
for file in small cut tiny; do
	run "$levelcap" "$file.plain" "$file.djvu"
	for cache in EAGAIN EOPNOTSUPP answered; do
		name=$file.$cache
		threads "$levelcap" "$name" "$file.djvu" env SHIM_CACHE=$cache LD_PRELOAD="$PWD/shim.so"
		same "$file.plain" "$name"
		# A file too short to hold a directory has none to read ahead by.
		if [ $cache = answered ]; then
			[ "$started" = 0 ] || fail "$name: reads the cache answered, slowly, started $started helpers"
		elif [ $file != tiny ]; then
			[ "$started" -gt 0 ] || fail "$name: slow reads the cache could not answer started no helpers"
		fi
	done
done
# The errors a report may carry: none.
cmp -s small.plain/err /dev/null || fail "small: $(cat -v small.plain/err)"
cmp -s cut.plain/err <(printf 'levelcap: Premature end of file: file.djvu\n') || fail "cut: $(cat -v cut.plain/err)"
cmp -s tiny.plain/err <(printf 'levelcap: Premature end of file: file.djvu\n') || fail "tiny: $(cat -v tiny.plain/err)"
threads "$every_file_slow" small.every small.djvu
same small.plain small.every
[ "$started" -gt 0 ] || fail "the build that takes every file for slow started no helpers"

# Thread limit, as nobody: root's processes are not limited.
if [ "$(id -u)" = 0 ]; then
	mkdir shared && chmod 1777 shared
	cp cut.djvu shared/cut.djvu
	chmod 666 shared/cut.djvu
	status=0
	(cd shared && prlimit --nproc=1 setpriv --reuid=nobody --regid=nogroup --clear-groups \
		"$every_file_slow" cut.djvu > ../cut.out 2> ../cut.err) || status=$?
	[ "$status" = 10 ] || fail "thread limit: status $status"
	cmp -s cut.out /dev/null || fail "thread limit: output $(cat -v cut.out)"
	cmp -s cut.err <(printf 'levelcap: Premature end of file: cut.djvu\n') ||
		fail "thread limit: $(cat -v cut.err)"
else
	echo "thread limit: not run (needs root, to run as nobody)"
fi
echo "read ahead: one pass, slow reads only, no stale error"
