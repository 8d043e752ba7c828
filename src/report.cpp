// The tool's one way of failing and the walk's only access to a DjVu file:
// the open, the length, every byte read and written, and the close. (On a
// slow file, helpers read beside it: prefetch.cpp.)
//
// Nothing here hands a failure back: every operation either succeeds or ends
// the process through fatal_error, so callers never test for errors. errno is
// cleared before each checked call so that a report carries the error text of
// the call that failed, or none when nothing set one (a short read at the end
// of a file is not a system error).
#include "levelcap.h"
#include "pending.h"
#include "prefetch.h"

#include <cerrno>
#include <cstdlib>

int32_t target_version = 22;
const char *current_file_name = nullptr;

void fatal_error(const char *message)
{
	int error = errno;

	// The pages found before the failure are lowered first, with their
	// change lines, as if each had been written the moment it was found
	// (pending.cpp).
	lower_pending();

	// One write, so that the report of a run beside others stays whole.
	const char *pieces[8] = {"levelcap: ", message};
	size_t count = 2;
	if (current_file_name != nullptr) {
		pieces[count++] = ": ";
		pieces[count++] = current_file_name;
	}
	if (error > 0) {
		pieces[count++] = ": : ";
		pieces[count++] = error_text(error);
		pieces[count++] = "\n";
	}
	pieces[count++] = "\n";
	// With standard error closed the report is lost; the status still
	// tells of the failure.
	write_text(STANDARD_ERROR, pieces, count);
	// Helpers reading ahead end with the run, not while it exits.
	stop_prefetch();
	end_process(EXIT_FATAL);
}

// Bytes are read with positioned calls: a walk jumps from header to header,
// and a stream would pay a seek for every jump and refill a whole buffer
// behind it. The window keeps the last bytes read, so that one read serves a
// chunk's header, the form type or version bytes behind it, and the small
// chunks that follow it in a page (a form header, INFO and INCL and the next
// header fit in 64 bytes). It is kept that small on purpose: a payload is
// never read, so the cost of a walk follows its chunks, not its bytes
// (WINDOW_SIZE, levelcap.h).

namespace {

// The window belongs to the one file open at a time; opening a file empties
// it.
struct Window {
	file_offset start = 0;
	size_t length = 0;
	// How many reads are still to tell a slow file from a fast one,
	// whether the system can say of this file where its bytes are, and
	// the file's length once it has been asked for (else -1).
	int reads_to_judge = 0;
	bool asking = false;
	file_offset file_end = -1;
	unsigned char bytes[WINDOW_SIZE];
};
Window window;

// A file whose bytes come from neither the system's cache nor a local disk
// lies on a network share, where each read costs a round trip: helpers read
// ahead of the walk (prefetch.cpp), and the pages are lowered once the file
// has been read (pending.cpp). The first few reads of a file judge it, not
// only the first, whose bytes another program may just have read (a file
// manager, or Wine itself, which reads a file's first bytes as it opens it).
//
// Each is first asked of the system's cache alone. A window the cache holds
// is a fast read, however long the call took: on a busy machine a read that
// waits for a processor takes as long as one that waits for a network, and
// a clock alone would start helpers for a file already in memory. Only a
// read the cache cannot answer, or that the system cannot tell of (FUSE file
// systems such as sshfs, tmpfs, Windows, the page), is made for real and
// timed, that read alone, so that nothing the walk or the machine does
// between reads counts: one of SLOW_READ_MICROSECONDS or more makes the file
// slow. (The file system's kind would tell tmpfs, but on FUSE asking for it
// costs sshfs a round trip.)
// A test build takes every file for slow, so that its tests walk every file
// beside the helpers and lower its pages once it has been read.
constexpr int64_t SLOW_READ_MICROSECONDS = 500;
constexpr int READS_TO_JUDGE = 8;
#ifdef LEVELCAP_EVERY_FILE_SLOW
constexpr bool EVERY_FILE_SLOW = true;
#else
constexpr bool EVERY_FILE_SLOW = false;
#endif

// Reads the window at offset, one of the file's first reads, and starts the
// helpers when it shows the file slow. Returns what read_at returns.
long judged_read(djvu_file file, file_offset offset)
{
	if (window.asking && !EVERY_FILE_SLOW) {
		long got = read_cached_at(file, window.bytes, sizeof window.bytes, offset);
		// Fewer bytes than asked for are the whole answer at the end of
		// the file; elsewhere the cache holds only the first of them, and
		// the read is made for real.
		bool whole = got == (long)sizeof window.bytes ||
		             (got >= 0 && window.file_end >= 0 && offset + got >= window.file_end);
		if (whole) {
			window.reads_to_judge--;
			return got;
		}
		// A file system that cannot tell will not tell on the next read.
		if (got < 0 && errno != EAGAIN)
			window.asking = false;
	}
	int64_t read_start = clock_microseconds();
	errno = 0;
	long got = read_at(file, window.bytes, sizeof window.bytes, offset);
	if (got < 0)
		return got;
	window.reads_to_judge--;
	int64_t took = clock_microseconds() - read_start;
	if (EVERY_FILE_SLOW || took >= SLOW_READ_MICROSECONDS) {
		window.reads_to_judge = 0;
		lower_after_reading(true);
		start_prefetch(file, took);
	}
	return got;
}

// Reads the window at offset for window_bytes. It is kept out of line: most
// of a walk's reads find their bytes in the window, and inlined, this would
// make each of them save and restore the registers it needs.
[[gnu::noinline]] const unsigned char *fill_window(djvu_file file, file_offset offset, size_t count)
{
	window.length = 0;
	errno = 0;
	long got = window.reads_to_judge > 0 ? judged_read(file, offset)
	                                      : read_at(file, window.bytes, sizeof window.bytes, offset);
	if (got < 0)
		return nullptr;
	window.start = offset;
	window.length = (size_t)got;
	return window.length >= count ? window.bytes : nullptr;
}

// Returns count bytes at offset, or nullptr when the file ends before them.
// errno is then that of the read that failed, or 0 at the end of the file.
const unsigned char *window_bytes(djvu_file file, file_offset offset, size_t count)
{
	if (offset >= window.start && (uint64_t)(offset - window.start) + count <= window.length)
		return window.bytes + (offset - window.start);
	return fill_window(file, offset, count);
}

void write_bytes(djvu_file file, file_offset offset, const unsigned char *bytes, size_t count)
{
	errno = 0;
	if (!write_at(file, bytes, count, offset))
		fatal_error("Cannot write");
	// The window shows the file as it now is.
	for (size_t i = 0; i < count; i++) {
		file_offset at = offset + (file_offset)i;
		if (at >= window.start && at < window.start + (file_offset)window.length)
			window.bytes[at - window.start] = bytes[i];
	}
}

} // namespace

djvu_file open_djvu_file(const char *name)
{
	djvu_file file;
	errno = 0;
	if (!open_file(name, &file))
		fatal_error("Cannot open djvu file.");
	// A run that waits for the lock, behind another run, a stopped one or
	// a script holding it, says so to a person at a terminal, who would
	// otherwise see nothing happen. Scripts and logs get no new output.
	if (!lock_file(file, false)) {
		if (is_terminal(STANDARD_ERROR)) {
			const char *pieces[] = {"levelcap: Waiting for another program to release ", name, "\n"};
			write_text(STANDARD_ERROR, pieces, sizeof pieces / sizeof *pieces);
		}
		lock_file(file, true);
	}
	window.length = 0;
	window.reads_to_judge = READS_TO_JUDGE;
	window.asking = true;
	window.file_end = -1;
	lower_after_reading(false);
	return file;
}

file_offset djvu_file_length(djvu_file file)
{
	file_offset length;
	errno = 0;
	if (!file_length(file, &length))
		fatal_error("Cannot seek through file.");
	window.file_end = length;
	return length;
}

void close_djvu_file(djvu_file file)
{
	stop_prefetch();
	lower_pending();
	// A failed close may mean rewritten bytes never reached the file.
	errno = 0;
	if (!close_file(file))
		fatal_error("Cannot close djvu file.");
}

int read_byte(djvu_file file, file_offset offset)
{
	const unsigned char *b = window_bytes(file, offset, 1);
	if (b == nullptr)
		fatal_error("Cannot read");
	return b[0];
}

uint32_t read_be32(djvu_file file, file_offset offset)
{
	const unsigned char *b = window_bytes(file, offset, 4);
	if (b == nullptr)
		fatal_error("Premature end of file");
	return be32(b);
}

void write_byte(djvu_file file, file_offset offset, int value)
{
	unsigned char b = (unsigned char)value;
	write_bytes(file, offset, &b, 1);
}

void write_le16(djvu_file file, file_offset offset, int value)
{
	unsigned char b[2] = {(unsigned char)value, (unsigned char)(value >> 8)};
	write_bytes(file, offset, b, 2);
}
