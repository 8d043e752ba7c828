// The tool's one way of failing and its only access to the bytes of a file.
//
// Nothing here hands a failure back: every operation either succeeds or ends
// the process through fatal_error, so callers never test for errors. errno is
// cleared before each checked call so that a report carries the error text of
// the call that failed, or none when nothing set one (a short read at the end
// of a file is not a system error).
#include "levelcap.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

int32_t target_version = 22;
const char *current_file_name = nullptr;

void fatal_error(const char *message)
{
	int error = errno;

	fprintf(stderr, "levelcap: %s", message);
	if (current_file_name != nullptr)
		fprintf(stderr, ": %s", current_file_name);
	if (error > 0)
		fprintf(stderr, ": : %s\n", strerror(error));
	fputs("\n", stderr);
	exit(EXIT_FATAL);
}

// Bytes are read and written with positioned calls on the stream's
// descriptor: a walk jumps from header to header, and a stdio stream pays a
// seek for every jump and refills a whole buffer behind it. The window keeps
// the last bytes read, so that one read serves a chunk's header, the form
// type or version bytes behind it, and the small chunks that follow it in a
// page (a form header, INFO and INCL and the next header fit in 64 bytes).
// It is kept that small on purpose: a payload is never read, so the cost of
// a walk follows its chunks, not its bytes.
constexpr size_t WINDOW_SIZE = 64;

namespace {

struct Window {
	FILE *file = nullptr;
	off_t start = 0;
	size_t length = 0;
	unsigned char bytes[WINDOW_SIZE];
};
Window window;

// A positioned call has no seek of its own; an offset before the start of
// the file is refused as a seek to it would be.
void check_offset(off_t offset)
{
	if (offset < 0) {
		errno = EINVAL;
		fatal_error("Cannot seek");
	}
}

// Returns count bytes at offset, or nullptr when the file ends before them.
// errno is then that of the read that failed, or 0 at the end of the file.
const unsigned char *window_bytes(FILE *file, off_t offset, size_t count)
{
	check_offset(offset);
	if (window.file == file && offset >= window.start &&
	    (uint64_t)(offset - window.start) + count <= window.length)
		return window.bytes + (offset - window.start);

	window.file = nullptr;
	errno = 0;
	ssize_t got = pread(fileno(file), window.bytes, sizeof window.bytes, offset);
	if (got < 0)
		return nullptr;
	window.file = file;
	window.start = offset;
	window.length = (size_t)got;
	return window.length >= count ? window.bytes : nullptr;
}

void write_bytes(FILE *file, off_t offset, const unsigned char *bytes, size_t count)
{
	check_offset(offset);
	errno = 0;
	if (pwrite(fileno(file), bytes, count, offset) != (ssize_t)count)
		fatal_error("Cannot write");
	// The window shows the file as it now is.
	if (window.file == file)
		for (size_t i = 0; i < count; i++)
			if (offset + (off_t)i >= window.start &&
			    offset + (off_t)i < window.start + (off_t)window.length)
				window.bytes[offset + (off_t)i - window.start] = bytes[i];
}

} // namespace

void forget_file(FILE *file)
{
	if (window.file == file)
		window.file = nullptr;
}

int read_byte(FILE *file, off_t offset)
{
	const unsigned char *b = window_bytes(file, offset, 1);
	if (b == nullptr)
		fatal_error("Cannot read");
	return b[0];
}

uint32_t read_be32(FILE *file, off_t offset)
{
	const unsigned char *b = window_bytes(file, offset, 4);
	if (b == nullptr)
		fatal_error("Premature end of file");
	return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}

void write_byte(FILE *file, off_t offset, int value)
{
	unsigned char b = (unsigned char)value;
	write_bytes(file, offset, &b, 1);
}

void write_le16(FILE *file, off_t offset, int value)
{
	unsigned char b[2] = {(unsigned char)value, (unsigned char)(value >> 8)};
	write_bytes(file, offset, b, 2);
}
