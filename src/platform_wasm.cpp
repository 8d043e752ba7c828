// The tool's calls in a web page (levelcap.html): the page runs the tool in
// WebAssembly, one run a file, in a worker of its own, and answers these
// calls from JavaScript. The run's one file is a File the worker reads in
// slices, never whole; writes are kept by the page and applied when the run
// is over (in place through the browser's file system access, or into a
// lowered copy), and reads see them meanwhile. Standard output and error are
// the page's, taken as a pipe takes them.
#include "platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Imported from the page (the module "levelcap" of levelcap.html's worker).
// Each returns what platform.h's call of the same purpose returns, or the
// C runtime's number of the error as a negative number.
#define LEVELCAP_IMPORT(name) __attribute__((import_module("levelcap"), import_name(name)))
extern "C" {
LEVELCAP_IMPORT("open") int page_open(const char *name, size_t length);
LEVELCAP_IMPORT("length") double page_length(int file);
LEVELCAP_IMPORT("read") long page_read(int file, unsigned char *bytes, size_t count, double offset);
LEVELCAP_IMPORT("write") int page_write(int file, const unsigned char *bytes, size_t count, double offset);
LEVELCAP_IMPORT("close") int page_close(int file);
LEVELCAP_IMPORT("clock") double page_clock();
LEVELCAP_IMPORT("text") int page_text(int stream, const char *text, size_t length);
}

// Offsets pass through JavaScript as numbers, exact up to 2^53 bytes.
static_assert(sizeof(file_offset) == 8, "offsets need 64 bits");

void start_process(int *, char ***)
{
}

// The page shows how each run ended; nothing waits.
void end_process(int status)
{
	exit(status);
}

// Negative results carry an error number; the page knows no others.
static bool failed(long result)
{
	if (result >= 0)
		return false;
	errno = (int)-result;
	return true;
}

bool open_file(const char *name, djvu_file *file)
{
	int result = page_open(name, strlen(name));
	if (failed(result))
		return false;
	*file = result;
	return true;
}

// A page holds no lock on a file: the browser keeps a file being written in
// a swap file of its own until the write is closed.
bool lock_file(djvu_file, bool)
{
	return true;
}

bool file_length(djvu_file file, file_offset *length)
{
	double result = page_length((int)file);
	if (result < 0) {
		errno = (int)-result;
		return false;
	}
	*length = (file_offset)result;
	return true;
}

long read_at(djvu_file file, unsigned char *bytes, size_t count, file_offset offset)
{
	long result = page_read((int)file, bytes, count, (double)offset);
	return failed(result) ? -1 : result;
}

// The browser tells nothing of where a file's bytes are: the time its reads
// take says whether it is slow.
long read_cached_at(djvu_file, unsigned char *, size_t, file_offset)
{
	errno = ENOSYS;
	return -1;
}

bool write_at(djvu_file file, const unsigned char *bytes, size_t count, file_offset offset)
{
	return !failed(page_write((int)file, bytes, count, (double)offset));
}

bool close_file(djvu_file file)
{
	return !failed(page_close((int)file));
}

// A worker runs one thread: the walk reads every byte itself.
int start_helpers(djvu_file, int, void (*)(int))
{
	return 0;
}

long helper_read_at(int, unsigned char *, size_t, file_offset)
{
	errno = EBADF;
	return -1;
}

void join_helpers()
{
}

int64_t clock_microseconds()
{
	return (int64_t)(page_clock() * 1000);
}

// WASI's C library words errors otherwise than glibc ("I/O error" for
// "Input/output error"); a report from the page reads as the tool's on
// Linux, for every error the page can meet.
const char *error_text(int error)
{
	switch (error) {
	case EACCES: return "Permission denied";
	case EBUSY: return "Device or resource busy";
	case EIO: return "Input/output error";
	case EISDIR: return "Is a directory";
	case ENOENT: return "No such file or directory";
	case ENOSPC: return "No space left on device";
	case ESTALE: return "Stale file handle";
	default: return strerror(error);
	}
}

// The page shows the streams' bytes; no person watches them as they come.
bool is_terminal(standard_stream)
{
	return false;
}

bool write_text(standard_stream stream, const char *const *pieces, size_t count)
{
	for (size_t i = 0; i < count && i < MAX_TEXT_PIECES; i++)
		if (failed(page_text((int)stream, pieces[i], strlen(pieces[i]))))
			return false;
	return true;
}
