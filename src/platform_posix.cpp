// The tool's calls to a POSIX system: descriptors, positioned reads and
// writes, reads that answer from the page cache alone, flock, gathered
// writes to the standard streams, and threads for the helpers that read
// ahead on a slow file.
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <sys/file.h>
#include <sys/uio.h>
#include <unistd.h>

// Offsets beyond 2 GiB need a 64-bit off_t, which 32-bit systems give only
// when _FILE_OFFSET_BITS is 64 (the build defines it). Built without it, the
// positioned calls would silently cut offsets to 32 bits.
static_assert(sizeof(off_t) == 8, "build with -D_FILE_OFFSET_BITS=64: offsets need 64 bits");

void start_process(int *, char ***)
{
	// A reader that has gone (levelcap *.djvu | head -1) would otherwise
	// end the run by SIGPIPE with no report; ignored, the write fails with
	// EPIPE and is reported as any failed change line is.
	signal(SIGPIPE, SIG_IGN);
}

void end_process(int status)
{
	// A terminal outlives the run; nothing is added.
	exit(status);
}

bool open_file(const char *name, djvu_file *file)
{
	// Neither O_CREAT nor O_TRUNC: only an existing file is opened, whole.
	int fd = open(name, O_RDWR | O_CLOEXEC);
	if (fd < 0)
		return false;
	// With a standard stream closed, open takes its number, and a change
	// line or a report would then be written into the DjVu file.
	if (fd <= STDERR_FILENO) {
		int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
		int error = errno;
		close(fd);
		if (moved < 0) {
			errno = error;
			return false;
		}
		fd = moved;
	}
	*file = fd;
	return true;
}

bool lock_file(djvu_file file, bool wait)
{
	// Two runs that meet on one file take turns instead of each lowering
	// pages the other has just read. Where the file system has no locks
	// (ENOLCK, EOPNOTSUPP), the run goes on without one.
	int operation = wait ? LOCK_EX : LOCK_EX | LOCK_NB;
	int result;
	while ((result = flock((int)file, operation)) != 0 && errno == EINTR)
		;
	return result == 0 || errno != EWOULDBLOCK;
}

bool file_length(djvu_file file, file_offset *length)
{
	off_t end = lseek((int)file, 0, SEEK_END);
	if (end < 0)
		return false;
	*length = end;
	return true;
}

long read_at(djvu_file file, unsigned char *bytes, size_t count, file_offset offset)
{
	return (long)pread((int)file, bytes, count, (off_t)offset);
}

long read_cached_at(djvu_file file, unsigned char *bytes, size_t count, file_offset offset)
{
	// RWF_NOWAIT (Linux 4.14) answers from the page cache or fails with
	// EAGAIN. A file system that cannot answer so (FUSE, and with it sshfs;
	// tmpfs) fails with EOPNOTSUPP, as does an older kernel, and so does the C
	// library (glibc 2.26 and later) where the kernel or an emulator has no
	// preadv2 at all (qemu-user 7.2); a C library older still has no
	// RWF_NOWAIT to build with.
#ifdef RWF_NOWAIT
	iovec vector = {bytes, count};
	return (long)preadv2((int)file, &vector, 1, (off_t)offset, RWF_NOWAIT);
#else
	(void)file;
	(void)bytes;
	(void)count;
	(void)offset;
	errno = ENOSYS;
	return -1;
#endif
}

bool write_at(djvu_file file, const unsigned char *bytes, size_t count, file_offset offset)
{
	// A short write is followed by another, which writes the rest or
	// says why it cannot.
	while (count > 0) {
		ssize_t written = pwrite((int)file, bytes, count, (off_t)offset);
		if (written < 0)
			return false;
		bytes += written;
		count -= (size_t)written;
		offset += written;
	}
	return true;
}

bool close_file(djvu_file file)
{
	return close((int)file) == 0;
}

namespace {

// The helpers share the walk's descriptor: pread carries its own offset,
// and reads on one descriptor run at once.
pthread_t helpers[MAX_HELPERS];
int helpers_started;
int helper_file;
void (*helper_work)(int);

void *run_helper(void *helper)
{
	helper_work((int)(intptr_t)helper);
	return nullptr;
}

} // namespace

int start_helpers(djvu_file file, int count, void (*work)(int helper))
{
	helper_file = (int)file;
	helper_work = work;
	// A helper keeps a few hundred bytes on its stack; a small stack
	// keeps dozens of them cheap in a 32-bit address space too.
	pthread_attr_t attributes;
	if (pthread_attr_init(&attributes) != 0)
		return 0;
	pthread_attr_setstacksize(&attributes, 64 * 1024);
	while (helpers_started < count && helpers_started < MAX_HELPERS &&
	       pthread_create(&helpers[helpers_started], &attributes, run_helper, (void *)(intptr_t)helpers_started) == 0)
		helpers_started++;
	pthread_attr_destroy(&attributes);
	return helpers_started;
}

long helper_read_at(int, unsigned char *bytes, size_t count, file_offset offset)
{
	return read_at(helper_file, bytes, count, offset);
}

void join_helpers()
{
	for (int i = 0; i < helpers_started; i++)
		pthread_join(helpers[i], nullptr);
	helpers_started = 0;
}

int64_t clock_microseconds()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

const char *error_text(int error)
{
	return strerror(error);
}

bool is_terminal(standard_stream stream)
{
	return isatty((int)stream) == 1;
}

// Waits until fd takes more bytes. A parent may hand over a pipe in
// non-blocking mode; its reader being slow is no reason to end the run.
static bool wait_until_writable(int fd)
{
	pollfd writable = {fd, POLLOUT, 0};
	int ready;
	while ((ready = poll(&writable, 1, -1)) < 0 && errno == EINTR)
		;
	return ready == 1;
}

bool write_text(standard_stream stream, const char *const *pieces, size_t count)
{
	// One writev: a line up to PIPE_BUF bytes reaches a shared pipe whole.
	iovec vector[MAX_TEXT_PIECES];
	size_t used = 0;
	for (size_t i = 0; i < count && i < MAX_TEXT_PIECES; i++) {
		size_t length = strlen(pieces[i]);
		if (length > 0)
			vector[used++] = {const_cast<char *>(pieces[i]), length};
	}
	// A write can stop short of the whole text (a signal, a full pipe that
	// drains); go on from where it stopped.
	for (iovec *next = vector; used > 0;) {
		ssize_t written = writev((int)stream, next, (int)used);
		if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_writable((int)stream))
			continue;
		if (written < 0)
			return false;
		while (used > 0 && (size_t)written >= next->iov_len) {
			written -= (ssize_t)next->iov_len;
			next++;
			used--;
		}
		if (used > 0) {
			next->iov_base = (char *)next->iov_base + written;
			next->iov_len -= (size_t)written;
		}
	}
	return true;
}
